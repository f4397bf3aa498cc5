// Rigid bodies, colliders, layers, ray casts, contacts, forces and joints on the real world,
// stepped headless.
#include <gtest/gtest.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/fields.h"
#include "engine/core/log.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.f / 60.f;

struct ContactLog : Component {
  KM_COMPONENT(ContactLog)
  struct Entry {
    std::string other;
    int step;
    Contact contact;
  };
  static inline std::vector<std::string>* order = nullptr;
  std::vector<Entry> entries;
  void onPhysicalContact(const Contact& c) override {
    auto* pw = world().system<PhysicsWorld>();
    entries.push_back({c.other ? c.other->name() : "<none>", pw->stepCount(), c});
    if (order) order->push_back(name() + "<-" + entries.back().other);
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsTest() {
    registerPhysics(world);
    physics = world.system<PhysicsWorld>();
  }

  SceneObject& box(const std::string& name, Vec3 pos, Vec3 size, int layer = 0) {
    SceneObject& o = world.createObject(name);
    o.transform().setPosition(pos);
    o.setLayer(layer);
    o.addComponent<BoxCollider>().setSize(size);
    return o;
  }
  SceneObject& ground() { return box("Ground", {0, -0.5f, 0}, {40, 1, 40}); }
  SceneObject& ball(const std::string& name, Vec3 pos, float radius = 0.5f, bool kinematic = false) {
    SceneObject& o = world.createObject(name);
    o.transform().setPosition(pos);
    o.addComponent<SphereCollider>().setRadius(radius);
    auto& rb = o.addComponent<Rigidbody>();
    rb.setKinematic(kinematic);
    return o;
  }
  void run(float seconds) { world.stepFrames(int(std::lround(seconds / kFrame)), kFrame); }
  // How far a ray from the origin along +z meets a collider on layer 0; -1 for nothing.
  float distanceAlongZ() {
    auto hit = physics->raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, 1u << 0);
    return hit ? hit->distance : -1.f;
  }

  World world;
  PhysicsWorld* physics = nullptr;
};

// ---- contacts

TEST_F(PhysicsTest, NewContactCallsBothObjectsOnceInTheSameStep) {
  std::vector<std::string> order;
  ContactLog::order = &order;
  auto& groundLog = ground().addComponent<ContactLog>();
  auto& ballLog = ball("Ball", {0, 2, 0}).addComponent<ContactLog>();
  run(2.f);  // falls, lands, comes to rest
  ContactLog::order = nullptr;

  ASSERT_EQ(ballLog.entries.size(), 1u);
  ASSERT_EQ(groundLog.entries.size(), 1u);
  EXPECT_EQ(ballLog.entries[0].other, "Ground");
  EXPECT_EQ(groundLog.entries[0].other, "Ball");
  EXPECT_EQ(ballLog.entries[0].step, groundLog.entries[0].step);
  ASSERT_EQ(order.size(), 2u);
  // Normals point from the other body towards the receiver.
  const Contact& c = ballLog.entries[0].contact;
  ASSERT_FALSE(c.points.empty());
  EXPECT_GT(c.points[0].normal.y, 0.9f);
  EXPECT_NEAR(c.points[0].point.y, 0.f, 0.05f);
  EXPECT_LT(groundLog.entries[0].contact.points[0].normal.y, -0.9f);
  EXPECT_LT(c.relativeVelocity.y, -1.f);  // it was falling onto the ground
}

TEST_F(PhysicsTest, ContactGoesToTheBodyOwnerAndRepeatsOnlyAfterSeparating) {
  ground();
  SceneObject& body = world.createObject("Body");
  body.transform().setPosition({0, 3, 0});
  auto& rb = body.addComponent<Rigidbody>();
  rb.setFreezeRotation(true);
  auto& bodyLog = body.addComponent<ContactLog>();
  SceneObject& foot = world.createObject("Foot", &body);
  foot.transform().setLocalPosition({0, -1, 0});
  auto& footLog = foot.addComponent<ContactLog>();
  foot.addComponent<SphereCollider>().setRadius(0.3f);
  run(2.f);
  ASSERT_EQ(bodyLog.entries.size(), 1u);
  EXPECT_EQ(bodyLog.entries[0].other, "Ground");
  EXPECT_TRUE(footLog.entries.empty());
  // Lifted clear and dropped again: a second, new contact.
  rb.setVelocity({0, 6, 0});
  run(2.f);
  EXPECT_EQ(bodyLog.entries.size(), 2u);
}

TEST_F(PhysicsTest, NoContactsBetweenBodiesThatAreNotDynamic) {
  auto& groundLog = ground().addComponent<ContactLog>();
  auto& a = ball("KinematicA", {0, 0.4f, 0}, 0.5f, true).addComponent<ContactLog>();
  auto& b = ball("KinematicB", {0.5f, 0.4f, 0}, 0.5f, true).addComponent<ContactLog>();
  run(0.5f);
  EXPECT_TRUE(a.entries.empty());
  EXPECT_TRUE(b.entries.empty());
  EXPECT_TRUE(groundLog.entries.empty());
  // Not even a broadphase pair is kept for them, though their boxes overlap.
  EXPECT_EQ(physics->bulletWorld().getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  // Made dynamic (as a tied stickman is), it touches at once: the ground and the other ball.
  a.object().getComponent<Rigidbody>()->setKinematic(false);
  run(0.1f);
  EXPECT_FALSE(a.entries.empty());
  EXPECT_FALSE(groundLog.entries.empty());
  EXPECT_FALSE(b.entries.empty());
}

TEST_F(PhysicsTest, ContactHandlersMaySwitchObjectsOffWithoutHarm) {
  struct Popper : Component {
    KM_COMPONENT(Popper)
    int calls = 0;
    void onPhysicalContact(const Contact& c) override {
      ++calls;
      if (c.other) c.other->setActive(false);
      object().setActive(false);
    }
  };
  ground();
  auto& a = ball("A", {-0.6f, 1, 0}).addComponent<Popper>();
  auto& b = ball("B", {0.6f, 1, 0}).addComponent<Popper>();
  a.object().getComponent<Rigidbody>()->setVelocity({5, 0, 0});
  b.object().getComponent<Rigidbody>()->setVelocity({-5, 0, 0});
  run(1.f);
  EXPECT_EQ(a.calls + b.calls, 1);  // the first handler switched both off
  EXPECT_FALSE(a.object().activeSelf());
}

// ---- layers and ray casts

TEST_F(PhysicsTest, RayMasksPickTheirLayers) {
  // Along +z: a layer-3 stickman body with a layer-10 aim collider on a child, a crate on
  // layer 7 behind it and a wall on layer 2 (ignored by default) in front.
  SceneObject& stickman = world.createObject("Stickman");
  stickman.transform().setPosition({0, 0, 10});
  stickman.addComponent<Rigidbody>().setKinematic(true);
  SceneObject& rend = world.createObject("Rend", &stickman);
  rend.setLayer(3);
  rend.addComponent<CapsuleCollider>();
  SceneObject& aim = world.createObject("Aim", &stickman);
  aim.setLayer(10);
  aim.transform().setLocalPosition({0, 0, -2});
  auto& aimCol = aim.addComponent<SphereCollider>();
  aimCol.setTrigger(true);
  box("Crate", {0, 0, 20}, {1, 1, 1}, 7);
  box("Glass", {0, 0, 3}, {4, 4, 0.2f}, kIgnoreRaycastLayer);
  world.step(kFrame);

  struct Case {
    std::uint32_t mask;
    float maxDistance;
    const char* object;  // nullptr: no hit
    float distance;
    int layer;  // the hit collider's
  };
  const Case cases[] = {
      {8, kInfiniteDistance, "Stickman", 9.5f, 3},
      {128, kInfiniteDistance, "Crate", 19.5f, 7},
      {1024, kInfiniteDistance, "Stickman", 7.5f, 10},  // the aim collider belongs to the body
      {kDefaultRaycastLayers, kInfiniteDistance, "Stickman", 7.5f, 10},
      {kAllLayers, kInfiniteDistance, "Glass", 2.9f, kIgnoreRaycastLayer},
      {1u << 5, kInfiniteDistance, nullptr, 0, 0},
      {0, kInfiniteDistance, nullptr, 0, 0},
      {128, 19.f, nullptr, 0, 0},
      {128, 19.6f, "Crate", 19.5f, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " max " << c.maxDistance);
    auto hit = physics->raycast({0, 0, 0}, {0, 0, 3}, c.maxDistance, c.mask);
    if (!c.object) {
      EXPECT_FALSE(hit.has_value());
      continue;
    }
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object->name(), c.object);
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit->point.z, c.distance, 1e-3f);
    EXPECT_NEAR(hit->normal.z, -1.f, 1e-3f);
    EXPECT_EQ(hit->layer, c.layer);
  }
  auto aimHit = physics->raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, 1024);
  ASSERT_TRUE(aimHit);
  EXPECT_EQ(aimHit->collider, &aimCol);
  EXPECT_EQ(aimHit->rigidbody, stickman.getComponent<Rigidbody>());
  EXPECT_FALSE(physics->raycast({0, 0, 0}, {0, 0, 0}, kInfiniteDistance, kAllLayers));
  EXPECT_EQ(physics->raycastAll({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, kAllLayers).size(), 4u);
}

TEST_F(PhysicsTest, RaysSeeBodiesWhereTheLastStepLeftThem) {
  // A ball driven into a 45-degree ramp is turned up it within one step: it ends the step well
  // off the path Bullet swept its box along before the contact.
  SceneObject& ramp = box("Ramp", {0, 0, 0}, {4, 0.2f, 2});
  ramp.transform().setRotation(euler({0, 0, 45}));
  const Vec3 normal = ramp.transform().up();
  SceneObject& b = ball("Fast", normal * 0.35f, 0.25f);
  auto& rb = *b.getComponent<Rigidbody>();
  rb.setUseGravity(false);
  rb.setVelocity({60, 0, 0});
  world.step(kFrame);
  const Vec3 at = b.transform().position();
  ASSERT_GT(at.y - normal.y * 0.35f, 0.25f) << "the ball was not turned up the ramp";
  // Across its top, where the box the step began with never reached.
  const Vec3 from = at + Vec3(0, 0.15f, 10);
  auto hits = physics->raycastAll(from, {0, 0, -1}, kInfiniteDistance, kAllLayers);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].object, &b);
  auto closest = physics->raycast(from, {0, 0, -1});
  ASSERT_TRUE(closest);
  EXPECT_EQ(closest->object, &b);
  EXPECT_NEAR(closest->distance, 10 - std::sqrt(0.25f * 0.25f - 0.15f * 0.15f), 1e-3f);
}

TEST_F(PhysicsTest, RaysReachFarAndFollowLayerChanges) {
  SceneObject& far = box("Far", {0, 0, 5000}, {1, 1, 1}, 3);
  world.step(kFrame);
  auto hit = physics->raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, 8);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 4999.5f, 0.05f);
  far.setLayer(9);  // tied: no longer aimable
  world.step(kFrame);
  EXPECT_FALSE(physics->raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, 8));
  EXPECT_TRUE(physics->raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, 1u << 9));
}

TEST_F(PhysicsTest, SwitchedOffCollidersAndBodiesLeaveAndReturn) {
  SceneObject& target = box("Target", {0, 0, 5}, {1, 1, 1});
  auto* col = target.getComponent<BoxCollider>();
  auto cast = [&] { return physics->raycast({0, 0, 0}, {0, 0, 1}).has_value(); };
  EXPECT_TRUE(cast());
  col->setEnabled(false);
  EXPECT_FALSE(cast());
  col->setEnabled(true);
  EXPECT_TRUE(cast());
  target.setActive(false);
  EXPECT_FALSE(cast());
  EXPECT_EQ(physics->bodyCount(), 0);
  target.setActive(true);
  EXPECT_TRUE(cast());

  // A dynamic body switched off stops falling, and resumes from where it was.
  SceneObject& b = ball("Ball", {10, 5, 0});
  run(0.2f);
  float y = b.transform().position().y;
  EXPECT_LT(y, 5.f);
  b.setActive(false);
  run(0.3f);
  EXPECT_FLOAT_EQ(b.transform().position().y, y);
  b.setActive(true);
  run(0.2f);
  EXPECT_LT(b.transform().position().y, y);
}

TEST_F(PhysicsTest, ReparentedCollidersJoinTheirNewBody) {
  physics->setGravity({0, 0, 0});
  SceneObject& a = world.createObject("BodyA");
  a.addComponent<Rigidbody>().setKinematic(true);
  SceneObject& b = world.createObject("BodyB");
  b.transform().setPosition({0, 0, 20});
  b.addComponent<Rigidbody>().setKinematic(true);
  SceneObject& ball = world.createObject("RopeBall", &a);
  ball.transform().setPosition({0, 0, 5});
  ball.addComponent<SphereCollider>();
  auto owner = [&] {
    world.step(kFrame);
    auto hit = physics->raycast({0, 0, 0}, {0, 0, 1});
    return hit ? hit->object->name() : std::string("none");
  };
  EXPECT_EQ(owner(), "BodyA");
  ball.transform().setParent(nullptr, true);
  EXPECT_EQ(owner(), "RopeBall");  // static now
  ball.transform().setParent(&b.transform(), true);
  EXPECT_EQ(owner(), "BodyB");
  // B with the ball; A, kinematic with nothing left to touch, is kept out of the Bullet world.
  EXPECT_EQ(physics->bodyCount(), 1);
}

// A collider on an object below its body's follows a change made after quiet steps to any
// object on the way up to the body, the body itself, or the chain's parents.
TEST_F(PhysicsTest, CollidersBelowTheirBodyFollowEveryObjectInBetween) {
  physics->setGravity({0, 0, 0});
  SceneObject& body = world.createObject("Body");
  body.addComponent<Rigidbody>().setKinematic(true);
  SceneObject& mid = world.createObject("Mid", &body);
  mid.transform().setLocalPosition({0, 0, 5});
  SceneObject& side = world.createObject("Side", &body);
  side.transform().setLocalPosition({0, 0, 2});
  SceneObject& part = world.createObject("Part", &mid);
  part.addComponent<SphereCollider>().setRadius(0.5f);
  struct Case {
    const char* change;
    std::function<void()> make;
    float distance;  // along +z from the origin to the sphere
  };
  const Case cases[] = {
      {"as built", [] {}, 4.5f},
      {"the body moves", [&] { body.transform().setPosition({0, 0, 1}); }, 5.5f},
      {"the object in between moves", [&] { mid.transform().setLocalPosition({0, 0, 7}); }, 7.5f},
      {"the collider's own object moves", [&] { part.transform().setLocalPosition({0, 0, 1}); }, 8.5f},
      {"the object in between turns", [&] { mid.transform().setLocalEulerAngles({0, 180, 0}); }, 6.5f},
      {"a new parent, local values kept", [&] { part.transform().setParent(&side.transform(), false); }, 3.5f},
      {"the body's scale", [&] { body.transform().setLocalScale({2, 2, 2}); }, 6.f},
  };
  for (const Case& c : cases) {
    run(0.1f);  // quiet steps first
    c.make();
    world.step(kFrame);
    auto hit = physics->raycast({0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(hit) << c.change;
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f) << c.change;
    EXPECT_EQ(hit->collider, part.getComponent<SphereCollider>()) << c.change;
  }
}

// A kinematic body without colliders or joints (a rag-doll bone the animation moves) stays out
// of the Bullet world until it can matter: a collider, a joint or becoming dynamic brings it in,
// and a bone made dynamic falls with the motion the animation gave it.
TEST_F(PhysicsTest, KinematicBodiesWithNothingToTouchStayOutUntilTheyMatter) {
  physics->setGravity({0, 0, 0});
  SceneObject& bone = world.createObject("Bone");
  auto& rb = bone.addComponent<Rigidbody>();
  rb.setKinematic(true);
  SceneObject& other = ball("Other", {0, 0, 5}, 0.5f, true);
  auto step = [&] { world.step(kFrame); };
  step();
  EXPECT_EQ(physics->bodyCount(), 1) << "only the other body, which has a collider";

  SceneObject& shape = world.createObject("Shape", &bone);
  auto& sphere = shape.addComponent<SphereCollider>();
  step();
  EXPECT_EQ(physics->bodyCount(), 2) << "a collider brings it in";
  sphere.setEnabled(false);
  step();
  EXPECT_EQ(physics->bodyCount(), 1) << "without it the body leaves again";

  auto& joint = bone.addComponent<CharacterJoint>();
  joint.connectedBody = other.getComponent<Rigidbody>();
  step();
  EXPECT_EQ(physics->bodyCount(), 2) << "a joint needs both bodies";
  EXPECT_TRUE(joint.isBuilt());
  joint.setEnabled(false);
  step();
  EXPECT_EQ(physics->bodyCount(), 1);

  // Moved by the animation at 3 units a second, then let go: it keeps that motion.
  for (int i = 0; i < 5; ++i) {
    bone.transform().setPosition(bone.transform().position() + Vec3(3 * kFrame, 0, 0));
    step();
  }
  rb.setKinematic(false);
  EXPECT_EQ(physics->bodyCount(), 2);
  EXPECT_NEAR(rb.velocity().x, 3.f, 0.05f);
  float x = bone.transform().position().x;
  step();
  EXPECT_NEAR(bone.transform().position().x - x, 3 * kFrame, 0.01f);

  // One destroyed while it moves leaves nothing of its motion to a body made after it.
  SceneObject& mover = world.createObject("Mover");
  mover.addComponent<Rigidbody>().setKinematic(true);
  for (int i = 0; i < 5; ++i) {
    mover.transform().setPosition(mover.transform().position() + Vec3(0, 0, 3 * kFrame));
    step();
  }
  world.destroy(mover);
  step();
  auto& still = world.createObject("Still").addComponent<Rigidbody>();
  still.setKinematic(true);
  step();
  still.setKinematic(false);
  EXPECT_LT(glm::length(still.velocity()), 1e-4f);
}

// A parked bone let go starts with the motion of its last step, taken from where it was at
// the last two steps however its chain moved since, and not from where it is now.
struct LetGoCase {
  const char* name;
  void (*lastStep)(Transform& arm, Transform& bone, Transform& holder);  // between the last two
  void (*afterLastStep)(Transform& arm, Transform& bone, Transform& holder);
  bool parkedLate;  // parked only for the last two steps (in the Bullet world before)
};

TEST(ParkedBodies, LetGoWithTheMotionOfTheirLastStep) {
  const LetGoCase cases[] = {
      {"Turning",
       [](Transform& a, Transform&, Transform&) {
         a.rotate({0, 25, 0});
       },
       nullptr, false},
      {"MovedSinceTheLastStep",
       [](Transform& a, Transform&, Transform&) {
         a.rotate({0, 25, 0});
       },
       [](Transform& a, Transform& b, Transform&) {
         a.setLocalPosition(a.localPosition() + Vec3(4, 0, 0));
         b.setLocalPosition({0, 0, 3});
       },
       false},
      {"StillOverTheLastStep", nullptr,
       [](Transform& a, Transform&, Transform&) {
         a.rotate({0, 60, 0});
       },
       false},
      {"MovedInWorldTerms",
       [](Transform&, Transform& b, Transform&) { b.setPosition(b.position() + Vec3(0, 0.5f, 0)); }, nullptr, false},
      {"UnderANewParent", [](Transform&, Transform& b, Transform& h) { b.setParent(&h, false); }, nullptr, false},
      {"UnderANewParentAfterTheLastStep",
       [](Transform& a, Transform&, Transform&) {
         a.rotate({0, 25, 0});
       },
       [](Transform&, Transform& b, Transform& h) { b.setParent(&h, true); }, false},
      {"ParkedForTheLastTwoStepsOnly",
       [](Transform& a, Transform&, Transform&) {
         a.rotate({0, 25, 0});
       },
       nullptr, true},
  };
  for (const LetGoCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    registerPhysics(world);
    PhysicsWorld& physics = *world.system<PhysicsWorld>();
    physics.setGravity({0, 0, 0});
    SceneObject& arm = world.createObject("Arm");
    SceneObject& bone = world.createObject("Bone", &arm);
    SceneObject& holder = world.createObject("Holder");
    holder.transform().setPosition({1, 2, 3});
    holder.transform().setLocalScale({2, 1, 1});
    bone.transform().setLocalPosition({0, 0, 1});
    auto& rb = bone.addComponent<Rigidbody>();
    rb.setKinematic(true);
    auto& shape = bone.addComponent<SphereCollider>();
    shape.setEnabled(c.parkedLate);  // a collider keeps it in the Bullet world, not parked

    // Where the bone was at each step, read as the step began.
    struct Seen : PhysicsStepListener {
      const Transform* bone;
      std::vector<Vec3> at;
      void beforePhysicsStep(float) override { at.push_back(bone->position()); }
    } seen;
    seen.bone = &bone.transform();
    physics.addStepListener(&seen);
    auto step = [&] {
      std::size_t steps = seen.at.size();
      while (seen.at.size() == steps) world.step(kFrame);
    };
    // The arm swings faster and faster: each step's motion differs from the one before.
    for (int i = 1; i <= 6; ++i) {
      if (i == 6 && c.parkedLate) shape.setEnabled(false);
      arm.transform().rotate({0, 4.f * float(i), 0});
      arm.transform().setLocalPosition(arm.transform().localPosition() + Vec3(0.1f * float(i), 0, 0));
      step();
    }
    if (c.lastStep) c.lastStep(arm.transform(), bone.transform(), holder.transform());
    step();
    if (c.afterLastStep) c.afterLastStep(arm.transform(), bone.transform(), holder.transform());
    rb.setKinematic(false);
    physics.removeStepListener(&seen);

    ASSERT_GE(seen.at.size(), 2u);
    float dt = world.time().fixedDeltaTime;
    Vec3 expected = (seen.at.back() - seen.at[seen.at.size() - 2]) * (1.f / dt);
    Vec3 v = rb.velocity();
    EXPECT_FLOAT_EQ(v.x, expected.x);
    EXPECT_FLOAT_EQ(v.y, expected.y);
    EXPECT_FLOAT_EQ(v.z, expected.z);
  }
}

// A collider's scale, layer and trigger flag are looked at again only when something of the
// kind changed: each change still reaches the Bullet world after a run of quiet steps.
TEST_F(PhysicsTest, ScaleLayerAndTriggerChangesAfterQuietStepsReachTheColliders) {
  SceneObject& holder = world.createObject("Holder");  // a bare parent, without components
  holder.transform().setPosition({0, 0, 10});
  holder.transform().setLocalScale({2, 2, 2});
  SceneObject& target = world.createObject("Target", &holder);
  target.addComponent<BoxCollider>().setSize({1, 1, 1});
  SceneObject& floor = ground();
  SceneObject& resting = ball("Resting", {3, 0.5f, 0});
  run(1.f);
  EXPECT_NEAR(distanceAlongZ(), 9.f, 1e-3f);

  holder.transform().setLocalScale({4, 4, 4});
  world.step(kFrame);
  EXPECT_NEAR(distanceAlongZ(), 8.f, 1e-3f) << "the parent's scale reaches the box";

  target.setLayer(9);
  world.step(kFrame);
  EXPECT_EQ(distanceAlongZ(), -1.f) << "on layer 9 it is out of the ray's layers";

  run(1.f);
  EXPECT_NEAR(resting.transform().position().y, 0.5f, 0.05f);
  floor.getComponent<BoxCollider>()->setTrigger(true);
  resting.transform().setPosition({3, 5, 0});  // dropped again
  run(1.5f);
  EXPECT_LT(resting.transform().position().y, -0.5f) << "a trigger holds nothing up";
}

// A collider that starts at scale one is remade at its new size by its first scale change, as
// by any later one.
TEST_F(PhysicsTest, TheFirstScaleChangeOfAColliderAtScaleOneReachesItsShape) {
  SceneObject& target = world.createObject("Target");
  target.transform().setPosition({0, 0, 10});
  target.addComponent<BoxCollider>().setSize({1, 1, 1});
  run(0.2f);
  EXPECT_NEAR(distanceAlongZ(), 9.5f, 1e-3f);
  target.transform().setLocalScale({4, 4, 4});
  world.step(kFrame);
  EXPECT_NEAR(distanceAlongZ(), 8.f, 1e-3f);
  target.transform().setLocalScale({2, 2, 2});
  world.step(kFrame);
  EXPECT_NEAR(distanceAlongZ(), 9.f, 1e-3f);
}

// Two colliders told to ignore each other pass through, whether their bodies hold them alone
// at their origins or at an offset; others keep meeting.
TEST_F(PhysicsTest, IgnoredColliderPairsPassThroughEachOther) {
  struct Case {
    const char* bodies;
    Vec3 centre;  // of the falling spheres' colliders
    float x;
  };
  const Case cases[] = {{"shapes at their origins", Vec3(0), -10.f}, {"a shape at an offset", Vec3(0, 0.25f, 0), 10.f}};
  struct Drop {
    SceneObject* ignoring;
    SceneObject* meeting;
  };
  std::vector<Drop> drops;
  for (const Case& c : cases) {
    SceneObject& floor = box("Floor", {c.x, -0.5f, 0}, {6, 1, 6});
    SceneObject& ignoring = ball("Ignoring", {c.x - 1, 1, 0});
    SceneObject& meeting = ball("Meeting", {c.x + 1, 1, 0});
    for (SceneObject* o : {&ignoring, &meeting}) o->getComponent<SphereCollider>()->setCentre(c.centre);
    physics->ignoreCollision(*floor.getComponent<BoxCollider>(), *ignoring.getComponent<SphereCollider>());
    drops.push_back({&ignoring, &meeting});
  }
  run(1.f);
  for (std::size_t i = 0; i < drops.size(); ++i) {
    EXPECT_LT(drops[i].ignoring->transform().position().y, -1.f) << cases[i].bodies;
    EXPECT_NEAR(drops[i].meeting->transform().position().y + cases[i].centre.y, 0.5f, 0.05f) << cases[i].bodies;
  }
}

TEST_F(PhysicsTest, LayerMatrixFromCodeAndFromSceneData) {
  ground();  // layer 0
  SceneObject& a = ball("A", {-2, 1, 0});
  SceneObject& b = ball("B", {2, 1, 0});
  b.setLayer(9);
  physics->layers().setCollision(0, 9, false);
  EXPECT_FALSE(physics->layers().collides(9, 0));
  run(1.f);
  EXPECT_NEAR(a.transform().position().y, 0.5f, 0.05f);
  EXPECT_LT(b.transform().position().y, -1.f);  // fell through the ground

  // The same matrix as data: a PhysicsSettings component read from JSON.
  World other;
  registerPhysics(other);
  auto& settings = other.createObject("Settings").addComponent<PhysicsSettings>();
  LoadContext ctx(&other, &other.resources(), "test.scene");
  auto layers = std::make_shared<PhysicsLayers>();
  layers->ignoredPairs = {{7, 10}};
  other.resources().add("Layers/Game", layers);
  Json data = Json::parse(
      R"({"gravity": [0, -20, 0], "ignoredPairs": [[9, 0], [3, 10]], "layers": "Layers/Game"})");
  JsonFieldReader reader(data, ctx);
  settings.describe(reader);
  auto* op = other.system<PhysicsWorld>();
  EXPECT_FALSE(op->layers().collides(0, 9));
  EXPECT_FALSE(op->layers().collides(10, 3));
  EXPECT_TRUE(op->layers().collides(3, 9));
  EXPECT_EQ(op->gravity(), Vec3(0, -20, 0));
  EXPECT_EQ(op->layers().ignoredPairs(), (std::vector<std::vector<int>>{{0, 9}, {3, 10}, {7, 10}}));
  EXPECT_EQ(ctx.errorCount, 0);
}

TEST_F(PhysicsTest, RaysMeetEachShapeAtItsSurface) {
  // One shape at a time in front of the ray origin, along +z.
  struct Case {
    const char* name;
    std::function<void(SceneObject&)> make;
    Vec3 origin;
    float distance;  // < 0: no hit
    Vec3 normal;
  };
  const float cos30 = std::sqrt(3.f) / 2;
  const Case cases[] = {
      {"sphere scaled", [](SceneObject& o) { o.transform().setLocalScale({2, 2, 2}); o.addComponent<SphereCollider>(); },
       {0, 0, 0}, 9, {0, 0, -1}},
      {"sphere off centre", [](SceneObject& o) { o.addComponent<SphereCollider>().setCentre({0, 0, -1}); },
       {0, 0, 0}, 8.5f, {0, 0, -1}},
      {"box turned 30 degrees", [](SceneObject& o) { o.transform().setEulerAngles({0, 30, 0}); o.addComponent<BoxCollider>(); },
       {0, 0, 0}, 10 - 0.5f / cos30, {-0.5f, 0, -cos30}},
      {"capsule along z, cap first", [](SceneObject& o) {
         auto& c = o.addComponent<CapsuleCollider>();
         c.setDirection(2);
         c.setHeight(4);
       }, {0, 0, 0}, 8, {0, 0, -1}},
      {"capsule along y, grazing past", [](SceneObject& o) { o.addComponent<CapsuleCollider>(); },
       {0.6f, 0, 0}, -1, {0, 0, 0}},
      {"ray starting inside", [](SceneObject& o) { o.addComponent<BoxCollider>().setSize({30, 30, 30}); },
       {0, 0, 0}, -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject& o = world.createObject(c.name);
    o.transform().setPosition({0, 0, 10});
    c.make(o);
    auto hit = physics->raycast(c.origin, {0, 0, 1}, kInfiniteDistance, kAllLayers);
    if (c.distance < 0) {
      EXPECT_FALSE(hit);
    } else {
      ASSERT_TRUE(hit);
      EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
      EXPECT_TRUE(approximately(hit->normal, c.normal)) << hit->normal.x << " " << hit->normal.z;
    }
    world.destroy(o);
    world.step(kFrame);
  }
}

TEST_F(PhysicsTest, TriggersAndOwnHierarchyNeitherPushNorTouch) {
  ground();
  SceneObject& trigger = box("Trigger", {0, 2, 0}, {3, 0.5f, 3});
  trigger.getComponent<BoxCollider>()->setTrigger(true);
  auto& triggerLog = trigger.addComponent<ContactLog>();
  // A stickman-like body with a kinematic bone inside its own capsule.
  SceneObject& body = ball("Body", {0, 4, 0}, 0.5f);
  body.getComponent<Rigidbody>()->setFreezeRotation(true);
  auto& bodyLog = body.addComponent<ContactLog>();
  SceneObject& hips = world.createObject("Hips", &body);
  hips.addComponent<SphereCollider>().setRadius(0.3f);
  hips.addComponent<Rigidbody>().setKinematic(true);
  run(2.f);
  EXPECT_TRUE(triggerLog.entries.empty());
  ASSERT_EQ(bodyLog.entries.size(), 1u);  // the ground only: through the trigger, not its bone
  EXPECT_EQ(bodyLog.entries[0].other, "Ground");
  EXPECT_NEAR(body.transform().position().x, 0.f, 1e-3f);
  EXPECT_NEAR(body.transform().position().y, 0.5f, 0.05f);
  EXPECT_TRUE(physics->raycast({0, 5, 0}, {0, -1, 0}, kInfiniteDistance, kAllLayers)->object == &trigger);

  physics->setHierarchyCollisions(true);
  run(0.2f);
  ASSERT_EQ(bodyLog.entries.size(), 2u);
  EXPECT_EQ(bodyLog.entries[1].other, "Hips");
}

// Rays meet a trigger wherever its body and its own object have taken it, by code or by the
// simulation, and lose it while it is switched off; a trigger weighs in the body's inertia as
// the same collider solid would.
TEST_F(PhysicsTest, TriggersFollowTheirBodiesForRaysAndWeighLikeParts) {
  physics->setGravity({0, 0, 0});
  SceneObject& body = ball("Body", {0, 0, 10}, 0.5f, true);
  SceneObject& aim = world.createObject("Aim", &body);
  aim.setLayer(10);
  aim.transform().setLocalPosition({0, 0, -2});
  auto& aimBox = aim.addComponent<BoxCollider>();
  aimBox.setTrigger(true);
  auto aimAt = [&](float y) {
    auto hit = physics->raycast({0, y, 0}, {0, 0, 1}, kInfiniteDistance, 1u << 10);
    return hit && hit->collider == &aimBox && hit->object == &body ? hit->distance : -1.f;
  };
  struct Case {
    const char* change;
    std::function<void()> make;
    float distance;  // -1: missed
  };
  const Case cases[] = {
      {"as built", [] {}, 7.5f},
      {"the body moved by code", [&] { body.transform().setPosition({0, 0, 14}); }, 11.5f},
      {"the trigger's object moved", [&] { aim.transform().setLocalPosition({0, 0, -4}); }, 9.5f},
      {"the body turned", [&] { body.transform().setEulerAngles({0, 180, 0}); }, 17.5f},
      {"solid again", [&] { aimBox.setTrigger(false); }, 17.5f},
      {"a trigger again", [&] { aimBox.setTrigger(true); }, 17.5f},
      {"switched off", [&] { aimBox.setEnabled(false); }, -1.f},
      {"switched on", [&] { aimBox.setEnabled(true); }, 17.5f},
  };
  for (const Case& c : cases) {
    c.make();
    world.step(kFrame);
    EXPECT_NEAR(aimAt(0), c.distance, 1e-3f) << c.change;
  }
  // Dynamic, it flies off downwards; the trigger goes with it.
  body.getComponent<Rigidbody>()->setKinematic(false);
  body.getComponent<Rigidbody>()->setVelocity({0, -4, 0});
  run(0.5f);
  float y = body.transform().position().y;
  EXPECT_LT(y, -1.5f);
  EXPECT_EQ(aimAt(0), -1.f);
  EXPECT_NEAR(aimAt(y), 17.5f, 1e-3f);

  // The same body with the box solid, far away: the same answer to a push off its centre.
  SceneObject& twin = ball("Twin", {100, 0, 10}, 0.5f);
  twin.transform().setEulerAngles({0, 180, 0});
  SceneObject& twinAim = world.createObject("TwinAim", &twin);
  twinAim.transform().setLocalPosition({0, 0, -4});
  twinAim.addComponent<BoxCollider>();
  auto& rb = *body.getComponent<Rigidbody>();
  rb.setVelocity({0, 0, 0});
  body.transform().setPosition({0, 0, 14});
  world.step(kFrame);
  Vec3 offCentre(0.3f, 0.4f, 0), dir(0, 0, 1);
  float own = rb.inverseEffectiveMass(body.transform().position() + offCentre, dir);
  float solid = twin.getComponent<Rigidbody>()->inverseEffectiveMass(twin.transform().position() + offCentre, dir);
  EXPECT_GT(own, 1.f);  // the mass is one: the rest is the turn
  EXPECT_NEAR(own, solid, 1e-5f);
}

// A body that loses a collider turns as one that never had it.
TEST_F(PhysicsTest, ABodyLosingAColliderIsAsIfItNeverHadIt) {
  physics->setGravity({0, 0, 0});
  SceneObject& shrunk = ball("Shrunk", {0, 0, 0});
  SceneObject& arm = world.createObject("Arm", &shrunk);
  arm.transform().setLocalPosition({0, 0, 4});
  arm.addComponent<BoxCollider>();
  SceneObject& plain = ball("Plain", {50, 0, 0});
  world.step(kFrame);
  arm.getComponent<BoxCollider>()->setEnabled(false);
  world.step(kFrame);
  Vec3 offCentre(0.3f, 0.4f, 0), dir(0, 0, 1);
  float a = shrunk.getComponent<Rigidbody>()->inverseEffectiveMass(shrunk.transform().position() + offCentre, dir);
  float b = plain.getComponent<Rigidbody>()->inverseEffectiveMass(plain.transform().position() + offCentre, dir);
  EXPECT_NEAR(a, b, 1e-5f);
}

TEST_F(PhysicsTest, MovingAnAncestorOutOfAHierarchyLetsItsBodiesTouch) {
  // A kinematic bone held by a plain object inside a floating body: one hierarchy, no contact.
  SceneObject& body = ball("Body", {0, 0, 0}, 0.5f);
  body.getComponent<Rigidbody>()->setUseGravity(false);
  auto& bodyLog = body.addComponent<ContactLog>();
  SceneObject& holder = world.createObject("Holder", &body);
  SceneObject& bone = world.createObject("Bone", &holder);
  bone.addComponent<SphereCollider>().setRadius(0.3f);
  bone.addComponent<Rigidbody>().setKinematic(true);
  run(0.2f);
  EXPECT_TRUE(bodyLog.entries.empty());
  EXPECT_NEAR(body.transform().position().x, 0.f, 1e-4f);

  // Only the holder changes parent, the bone's own parent stays: now two hierarchies.
  holder.transform().setParent(nullptr, true);
  run(0.2f);
  ASSERT_EQ(bodyLog.entries.size(), 1u);
  EXPECT_EQ(bodyLog.entries[0].other, "Bone");
}

// ---- bodies and forces

TEST_F(PhysicsTest, KinematicFollowsItsTransformAndDynamicDrivesIt) {
  ground();
  SceneObject& mover = ball("Mover", {0, 3, 0}, 0.5f, true);
  run(0.5f);
  EXPECT_FLOAT_EQ(mover.transform().position().y, 3.f);  // kinematic: no gravity
  mover.transform().setPosition({0, 3, 8});
  world.step(kFrame);
  auto hit = physics->raycast({0, 3, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 7.5f, 1e-3f);

  auto* rb = mover.getComponent<Rigidbody>();
  rb->setKinematic(false);  // tied: now the simulation moves it
  run(1.5f);
  EXPECT_NEAR(mover.transform().position().y, 0.5f, 0.05f);
  rb->setKinematic(true);
  mover.transform().setPosition({0, 4, 8});
  run(0.5f);
  EXPECT_FLOAT_EQ(mover.transform().position().y, 4.f);
}

// A kinematic body walking steadily moves Bullet's body with the velocity of its walk, never a
// jump, and rays find its trigger where it is, whatever joins, leaves or changes kind meanwhile.
TEST_F(PhysicsTest, AWalkingBodyKeepsItsMotionAndTriggerWhileOthersComeAndGo) {
  physics->setGravity({0, 0, 0});
  SceneObject& walker = ball("Walker", {0, 0, 10}, 0.5f, true);
  SceneObject& aim = world.createObject("Aim", &walker);
  aim.setLayer(10);
  aim.transform().setLocalPosition({0, 2, 0});
  aim.addComponent<BoxCollider>().setTrigger(true);
  SceneObject* other = nullptr;
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"nothing", [] {}},
      {"a body joins", [&] { other = &ball("Other", {50, 0, 0}); }},
      {"it turns kinematic", [&] { other->getComponent<Rigidbody>()->setKinematic(true); }},
      {"it is left with nothing to touch", [&] { other->getComponent<SphereCollider>()->setEnabled(false); }},
      {"it touches again", [&] { other->getComponent<SphereCollider>()->setEnabled(true); }},
      {"it leaves", [&] { world.destroy(*other); }},
  };
  const float speed = 6.f;
  float x = 0;
  auto step = [&] {
    x += speed * kFrame;
    walker.transform().setPosition({x, 0, 10});
    const int steps = physics->stepCount();
    while (physics->stepCount() == steps) world.step(kFrame);
  };
  step();  // from standing
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.make();
    for (int i = 0; i < 12; ++i) {
      step();
      ASSERT_NEAR(walker.getComponent<Rigidbody>()->velocity().x, speed, 0.05f) << "step " << i;
    }
    auto hit = physics->raycast({x, 2, 0}, {0, 0, 1}, kInfiniteDistance, 1u << 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, &walker);
    EXPECT_NEAR(hit->distance, 9.5f, 1e-3f);
  }
}

TEST_F(PhysicsTest, FrozenRotationAndChildBodiesWriteBackParentsFirst) {
  physics->setGravity({0, 0, 0});
  SceneObject& parent = ball("Parent", {0, 0, 0});
  SceneObject& child = world.createObject("Child", &parent);
  child.transform().setLocalPosition({5, 0, 0});
  child.addComponent<SphereCollider>();
  auto& childRb = child.addComponent<Rigidbody>();
  parent.getComponent<Rigidbody>()->setVelocity({1, 0, 0});
  childRb.setVelocity({0, 1, 0});
  childRb.setFreezeRotation(true);
  childRb.setAngularVelocity({0, 0, 90});
  run(1.f);
  float t = float(physics->stepCount()) * world.time().fixedDeltaTime;
  EXPECT_NEAR(parent.transform().position().x, t, 1e-3f);
  EXPECT_NEAR(child.transform().position().x, 5.f, 1e-3f);  // its own motion, not the parent's
  EXPECT_NEAR(child.transform().position().y, t, 1e-3f);
  EXPECT_NEAR(angleBetween(child.transform().rotation(), identityRotation()), 0.f, 0.1f);
}

TEST_F(PhysicsTest, ExplosionFadesLinearlyToNothingAtItsRadius) {
  physics->setGravity({0, 0, 0});
  const float strength = 12, radius = 2;
  struct Case {
    float distance;
    float expectedForce;
  };
  const Case cases[] = {{0.5f, 9}, {1, 6}, {1.5f, 3}, {2, 0}, {3, 0}};
  std::vector<Rigidbody*> bodies;
  for (const Case& c : cases) {
    SceneObject& o = world.createObject("Piece");
    o.transform().setPosition({c.distance, 0, 0});
    bodies.push_back(&o.addComponent<Rigidbody>());
    bodies.back()->setMass(2);
  }
  for (auto* rb : bodies) rb->addExplosionForce(strength, {0, 0, 0}, radius);
  world.step(kFrame);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(cases[i].distance);
    Vec3 v = bodies[i]->velocity();
    EXPECT_NEAR(v.x, cases[i].expectedForce / 2.f * kFrame, 1e-5f);
    EXPECT_NEAR(v.y, 0.f, 1e-6f);  // no upward bias
  }
  // Applied during one step only.
  Vec3 before = bodies[0]->velocity();
  world.step(kFrame);
  EXPECT_NEAR(bodies[0]->velocity().x, before.x, 1e-6f);
}

// Forces and velocity changes add up until the next step, which applies them once; those a
// body holds when it is switched off or kinematic are dropped, those given while it is off
// wait for it.
TEST_F(PhysicsTest, ForcesAddUpUntilTheNextStepAndApplyOnce) {
  physics->setGravity({0, 0, 0});
  SceneObject& a = ball("A", {0, 0, 0});
  auto& rb = *a.getComponent<Rigidbody>();
  SceneObject& k = ball("K", {10, 0, 0}, 0.5f, true);
  auto& kinematic = *k.getComponent<Rigidbody>();
  world.step(kFrame);
  rb.addForce({0, 0, 2}, ForceMode::velocityChange);
  rb.addForce({0, 0, 1}, ForceMode::velocityChange);
  kinematic.addForce({0, 0, 5}, ForceMode::velocityChange);
  world.step(kFrame);
  EXPECT_NEAR(rb.velocity().z, 3.f, 1e-5f);
  world.step(kFrame);
  EXPECT_NEAR(rb.velocity().z, 3.f, 1e-5f);

  rb.addForce({1, 0, 0}, ForceMode::velocityChange);
  a.setActive(false);
  world.step(kFrame);
  a.setActive(true);
  world.step(kFrame);
  EXPECT_NEAR(rb.velocity().x, 0.f, 1e-6f) << "held when switched off";
  EXPECT_NEAR(rb.velocity().z, 3.f, 1e-5f) << "its motion is kept";

  a.setActive(false);
  rb.addForce({0, 1, 0}, ForceMode::velocityChange);
  world.step(kFrame);
  a.setActive(true);
  world.step(kFrame);
  world.step(kFrame);
  EXPECT_NEAR(rb.velocity().y, 1.f, 1e-5f) << "given while off, applied once when back";

  kinematic.setKinematic(false);
  world.step(kFrame);
  EXPECT_NEAR(kinematic.velocity().z, 0.f, 1e-6f) << "given while kinematic";
}

// ---- rag-doll

// A chain of capsule bones (hips, spine, chest, head, arms, legs: eleven) joined by
// character joints, as the stickmen's skeletons are.
struct Ragdoll {
  std::vector<SceneObject*> bones;
  std::vector<CharacterJoint*> joints;
};

Ragdoll buildRagdoll(World& world, Vec3 at) {
  Ragdoll r;
  struct Bone {
    const char* name;
    int parent;
    Vec3 local;
  };
  const Bone bones[] = {{"Hips", -1, {0, 0, 0}},        {"Spine", 0, {0, 0.35f, 0}},
                        {"Chest", 1, {0, 0.35f, 0}},    {"Head", 2, {0, 0.4f, 0}},
                        {"UpperArmL", 2, {-0.3f, 0.2f, 0}}, {"LowerArmL", 4, {-0.35f, 0, 0}},
                        {"UpperArmR", 2, {0.3f, 0.2f, 0}},  {"LowerArmR", 6, {0.35f, 0, 0}},
                        {"UpperLegL", 0, {-0.15f, -0.1f, 0}}, {"LowerLegL", 8, {0, -0.45f, 0}},
                        {"UpperLegR", 0, {0.15f, -0.1f, 0}}};
  for (const Bone& b : bones) {
    SceneObject* parent = b.parent < 0 ? nullptr : r.bones[std::size_t(b.parent)];
    SceneObject& o = world.createObject(b.name, parent);
    if (!parent) o.transform().setPosition(at);
    else o.transform().setLocalPosition(b.local);
    auto& cap = o.addComponent<CapsuleCollider>();
    cap.setRadius(0.08f);
    cap.setHeight(0.3f);
    o.addComponent<Rigidbody>().setMass(1);
    if (parent) {
      auto& j = o.addComponent<CharacterJoint>();
      j.connectedBody = parent->getComponent<Rigidbody>();
      j.axis = {0, 1, 0};
      j.swingAxis = {1, 0, 0};
      r.joints.push_back(&j);
    }
    r.bones.push_back(&o);
  }
  return r;
}

TEST_F(PhysicsTest, RagdollFallsAndStaysJointed) {
  ground();
  Ragdoll r = buildRagdoll(world, {0, 3, 0});
  // Each bone's joint anchor sits at its origin; the connected side started at the same
  // world point, so a held joint keeps the bone's origin where the parent carries it.
  std::vector<Vec3> localInParent;
  for (auto* j : r.joints) localInParent.push_back(j->object().transform().localPosition());
  run(3.f);
  for (auto* j : r.joints) EXPECT_TRUE(j->isBuilt()) << j->name();
  Vec3 hips = r.bones[0]->transform().position();
  EXPECT_LT(hips.y, 0.5f);
  EXPECT_GT(hips.y, 0.f);
  for (std::size_t i = 0; i < r.joints.size(); ++i) {
    SceneObject& bone = r.joints[i]->object();
    Transform& parent = *bone.transform().parent();
    Vec3 carried = parent.transformPoint(localInParent[i]);
    EXPECT_LT(glm::length(carried - bone.transform().position()), 0.05f) << bone.name();
  }
}

// The stickman's switches: a root body (kinematic while it walks, dynamic when tied) with
// its capsule, and a skeleton of kinematic bones of which only the hips collide; at a bump
// the bones go limp and the root turns kinematic, and afterwards back again.
TEST_F(PhysicsTest, StickmanSwitchesBetweenStandingAndRagdollCleanly) {
  ground();
  SceneObject& root = world.createObject("Stickman");
  root.transform().setPosition({0, 1.1f, 0});
  auto& rootBody = root.addComponent<Rigidbody>();
  rootBody.setKinematic(true);
  rootBody.setMass(0.1f);
  rootBody.setFreezeRotation(true);
  SceneObject& rend = world.createObject("Rend", &root);
  rend.setLayer(3);
  auto& capsule = rend.addComponent<CapsuleCollider>();
  capsule.setHeight(2.2f);
  capsule.setRadius(0.35f);
  Ragdoll r = buildRagdoll(world, {0, 1.2f, 0});
  r.bones[0]->transform().setParent(&root.transform(), true);
  std::vector<Collider*> boneColliders;
  std::vector<Rigidbody*> boneBodies;
  for (auto* b : r.bones) {
    boneColliders.push_back(b->getComponent<Collider>());
    boneBodies.push_back(b->getComponent<Rigidbody>());
  }
  auto ragdoll = [&](bool on) {
    for (auto* c : boneColliders) c->setEnabled(on);
    for (auto* b : boneBodies) b->setKinematic(!on);
    boneColliders[0]->setEnabled(!on);
    rootBody.setKinematic(on);
  };
  ragdoll(false);
  rootBody.setKinematic(false);  // tied
  run(1.f);
  EXPECT_NEAR(root.transform().position().y, 1.1f, 0.05f);  // stands on its capsule, not pushed by its bones
  ragdoll(true);  // a bump
  run(1.5f);
  for (auto* b : r.bones) {
    Vec3 p = b->transform().position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << b->name();
    EXPECT_GT(p.y, -0.05f) << b->name();
    EXPECT_LT(glm::length(Vec2(p.x, p.z)), 2.f) << b->name();
  }
  EXPECT_LT(r.bones[3]->transform().position().y, 1.f);  // the head came down
  ragdoll(false);  // got up
  root.transform().setPosition({0, 1.1f, 0});
  run(1.f);
  EXPECT_NEAR(root.transform().position().y, 1.1f, 0.05f);
  for (auto* j : r.joints) EXPECT_TRUE(j->isBuilt());
}

// Colliders, bodies and joints switched on and off, bodies made kinematic and dynamic, objects
// given new parents and switched off, in any mix between steps and ray casts: afterwards every
// live collider belongs to its nearest live body or stands alone, and the Bullet world holds
// exactly the bodies that can touch something, with the joints of live bodies built.
class MixedSwitches : public PhysicsTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(MixedSwitches, LeaveEachColliderWithItsNearestBody) {
  LogCapture quiet;
  physics->setGravity({0, 0, 0});
  std::vector<SceneObject*> objects, movable;
  std::vector<Collider*> colliders;
  std::vector<Rigidbody*> bodies;
  std::vector<Joint*> joints;
  for (int f = 0; f < 3; ++f) {
    auto make = [&](const std::string& name, SceneObject* parent, Vec3 local) -> SceneObject& {
      SceneObject& o = world.createObject(name + std::to_string(f), parent);
      o.transform().setLocalPosition(local);
      objects.push_back(&o);
      return o;
    };
    SceneObject& root = make("Root", nullptr, {4.f * float(f), 0, 0});
    bodies.push_back(&root.addComponent<Rigidbody>());
    SceneObject& rend = make("Rend", &root, {0, 1, 0});
    colliders.push_back(&rend.addComponent<CapsuleCollider>());
    SceneObject& holder = make("Holder", &root, {0, 0.5f, 0});
    SceneObject& hips = make("Hips", &holder, {0, 0.5f, 0});
    bodies.push_back(&hips.addComponent<Rigidbody>());
    colliders.push_back(&hips.addComponent<SphereCollider>());
    SceneObject& spine = make("Spine", &hips, {0, 0.5f, 0});
    bodies.push_back(&spine.addComponent<Rigidbody>());
    colliders.push_back(&spine.addComponent<BoxCollider>());
    auto& joint = spine.addComponent<CharacterJoint>();
    joint.connectedBody = hips.getComponent<Rigidbody>();
    joints.push_back(&joint);
    SceneObject& arm = make("Arm", &spine, {0.5f, 0, 0});
    colliders.push_back(&arm.addComponent<SphereCollider>());
    SceneObject& tag = make("Tag", &arm, {0.2f, 0, 0});
    auto& trigger = tag.addComponent<SphereCollider>();
    trigger.setRadius(0.1f);
    trigger.setTrigger(true);
    colliders.push_back(&trigger);
    for (SceneObject* o : {&holder, &hips, &arm, &tag}) movable.push_back(o);
  }
  SceneObject& wall = box("Wall", {0, 0, 10}, {1, 1, 1});
  colliders.push_back(wall.getComponent<BoxCollider>());
  colliders.push_back(&wall.addComponent<SphereCollider>());
  objects.push_back(&wall);

  auto liveBody = [](const SceneObject& o) -> Rigidbody* {
    for (const Transform* t = &o.transform(); t; t = t->parent())
      if (auto* rb = t->object().getComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
  };
  std::mt19937 random(GetParam());
  auto pick = [&](auto& list) { return list[random() % list.size()]; };
  for (int round = 0; round < 400; ++round) {
    switch (random() % 6) {
      case 0: { Collider* c = pick(colliders); c->setEnabled(!c->enabled()); break; }
      case 1: { Rigidbody* b = pick(bodies); b->setEnabled(!b->enabled()); break; }
      case 2: { Rigidbody* b = pick(bodies); b->setKinematic(!b->isKinematic()); break; }
      case 3: { Joint* j = pick(joints); j->setEnabled(!j->enabled()); break; }
      case 4: {
        SceneObject* moved = pick(movable);
        moved->transform().setParent(&pick(objects)->transform(), random() % 2 == 0);
        break;
      }
      case 5: { SceneObject* o = pick(movable); o->setActive(!o->activeSelf()); break; }
    }
    if (random() % 3 == 0) continue;  // several changes before the physics looks
    if (random() % 2) world.step(kFrame);  // which may or may not run a physics step
    physics->syncTransforms();             // new parents are noticed here
    physics->raycast({0, -5, 0}, {0, 1, 0});
    std::vector<const Rigidbody*> touching;
    int statics = 0;
    for (Collider* c : colliders) {
      SCOPED_TRACE(c->object().name() + " in round " + std::to_string(round));
      ASSERT_EQ(c->inSimulation(), c->isActiveAndEnabled());
      if (!c->isActiveAndEnabled()) continue;
      Rigidbody* expected = liveBody(c->object());
      ASSERT_EQ(c->attachedRigidbody(), expected);
      if (expected) touching.push_back(expected);
      else ++statics;
    }
    for (Joint* j : joints) {
      if (!j->isActiveAndEnabled()) continue;
      Rigidbody* a = j->object().getComponent<Rigidbody>();
      Rigidbody* b = j->connectedBody.get();
      bool both = a->isActiveAndEnabled() && b && b->isActiveAndEnabled();
      ASSERT_EQ(j->isBuilt(), both) << j->object().name() << " in round " << round;
      for (Rigidbody* rb : {a, b})
        if (rb && rb->isActiveAndEnabled()) touching.push_back(rb);
    }
    int inWorld = statics;
    for (Rigidbody* b : bodies)
      if (b->isActiveAndEnabled() &&
          (!b->isKinematic() || std::find(touching.begin(), touching.end(), b) != touching.end()))
        ++inWorld;
    ASSERT_EQ(physics->bodyCount(), inWorld) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MixedSwitches, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// ---- bad input

TEST_F(PhysicsTest, BadShapesAndJointsAreLoggedByName) {
  LogCapture log;
  SceneObject& flat = box("FlatBox", {0, 0, 5}, {1, 0, 1});
  SceneObject& neg = world.createObject("InsideOut");
  neg.transform().setPosition({0, 0, 10});
  neg.addComponent<SphereCollider>().setRadius(-0.5f);
  SceneObject& capsule = world.createObject("NoRadius");
  capsule.addComponent<CapsuleCollider>().setRadius(0);
  SceneObject& lonely = world.createObject("LonelyJoint");
  lonely.addComponent<Rigidbody>();
  lonely.addComponent<HingeJoint>();
  SceneObject& bodiless = world.createObject("BodilessJoint");
  bodiless.addComponent<CharacterJoint>().connectedBody = lonely.getComponent<Rigidbody>();
  run(0.2f);

  EXPECT_EQ(log.count(LogLevel::warning, "FlatBox"), 1);
  EXPECT_EQ(log.count(LogLevel::warning, "InsideOut"), 1);
  EXPECT_EQ(log.count(LogLevel::warning, "NoRadius"), 1);
  EXPECT_EQ(log.count(LogLevel::error, "LonelyJoint"), 1);
  EXPECT_EQ(log.count(LogLevel::error, "BodilessJoint"), 1);
  // The flat box is left out; the inside-out sphere works at its size.
  auto hit = physics->raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, &neg);
  EXPECT_NEAR(hit->distance, 9.5f, 1e-3f);
  (void)flat;
  (void)capsule;
  // Fixed later: the shape comes in.
  flat.getComponent<BoxCollider>()->setSize({1, 1, 1});
  hit = physics->raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, &flat);
}

// ---- files

TEST_F(PhysicsTest, ComponentsLoadFromSceneFilesWithTheirReferences) {
  LogCapture log;
  Json objects = Json::parse(R"([
    {"id": 1, "name": "Arm", "position": [0, 3, 0], "components": [
       {"type": "Rigidbody", "id": 2, "mass": 2, "isKinematic": true, "constraints": 112},
       {"type": "CapsuleCollider", "id": 3, "radius": 0.1, "height": 0.6, "direction": 0, "centre": [0.3, 0, 0]}],
     "children": [
       {"id": 4, "name": "Hand", "position": [0.6, 0, 0], "components": [
          {"type": "Rigidbody", "id": 5},
          {"type": "SphereCollider", "id": 6, "radius": 0.1, "isTrigger": true},
          {"type": "HingeJoint", "id": 7, "connectedBody": 2, "axis": [0, 0, 1], "useLimits": true,
           "minLimit": -10, "maxLimit": 80}]}]},
    {"id": 8, "name": "Floor", "layer": 7, "components": [{"type": "BoxCollider", "id": 9, "size": [4, 0.2, 4]}]}
  ])");
  int errors = 0;
  auto roots = buildObjects(world, objects, "arm.scene", nullptr, nullptr, &errors);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(errors, 0);
  SceneObject& arm = *roots[0];
  auto* rb = arm.getComponent<Rigidbody>();
  EXPECT_FLOAT_EQ(rb->mass(), 2);
  EXPECT_TRUE(rb->isKinematic());
  EXPECT_EQ(rb->constraints(), rigidbody_constraints::freezeRotation);
  auto* cap = arm.getComponent<CapsuleCollider>();
  EXPECT_EQ(cap->direction(), 0);
  SceneObject& hand = arm.transform().child(0)->object();
  auto* hinge = hand.getComponent<HingeJoint>();
  EXPECT_EQ(hinge->connectedBody.get(), rb);
  EXPECT_TRUE(hand.getComponent<SphereCollider>()->isTrigger());
  world.step(kFrame);
  EXPECT_TRUE(hinge->isBuilt());
  EXPECT_EQ(physics->bodyCount(), 3);
  // The capsule along x, offset by its centre: the ray meets its far cap end.
  auto hit = physics->raycast({2, 3, 0}, {-1, 0, 0}, kInfiniteDistance, 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, &hand);  // the trigger sphere at x = 0.6 comes first
  hit = physics->raycast({0.3f, 4, 0}, {0, -1, 0}, kInfiniteDistance, 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, &arm);
  EXPECT_NEAR(hit->distance, 0.9f, 1e-3f);
  EXPECT_EQ(log.count(LogLevel::error), 0);

  // Written back, the same fields come out.
  Json written = writeObjectTree(arm);
  EXPECT_EQ(written["components"][0]["mass"], 2);
  EXPECT_EQ(written["children"][0]["components"][2]["maxLimit"], 80);
}

// ---- scenes

TEST_F(PhysicsTest, SceneLoadStartsAFreshWorld) {
  world.registerScene(0, "A", [this](World&) {
    ground();
    ball("Ball", {0, 1, 0});
  });
  world.registerScene(1, "B", [](World&) {});
  world.loadSceneNow(0);
  run(0.5f);
  EXPECT_EQ(physics->bodyCount(), 2);
  world.loadScene(1);
  world.step(kFrame);
  EXPECT_EQ(physics->bodyCount(), 0);
  EXPECT_FALSE(physics->raycast({0, 5, 0}, {0, -1, 0}));
  world.loadScene(0);
  world.step(kFrame);
  run(0.5f);
  EXPECT_EQ(physics->bodyCount(), 2);
  EXPECT_TRUE(physics->raycast({0, 5, 0}, {0, -1, 0}));
}

}  // namespace
