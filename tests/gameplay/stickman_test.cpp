// The stickman actor from its shipped template, on the real world stepped headless with physics,
// navigation and animation: bodies per type, the stickman list, wandering, sitting, ties, the
// rag-doll and getting up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/stickmans.h"

using namespace engine;
using gameplay::GameManager;
using gameplay::Stickmans;
using Type = Stickmans::StickmanType;

namespace {

constexpr float kFrame = 1.f / 60.f;

class StickmanTest : public ::testing::Test {
 protected:
  StickmanTest() : world(WorldConfig{std::string(KM_SOURCE_DIR) + "/assets", 11}) {
    registerPhysics(world);
    registerNavigation(world);
    registerAnimation(world);
    registerRender(world, true);
    world.registry().add<GameManager>();
    gameplay::registerStickmen(world);
    physics = physicsOf(world);
    nav = world.system<NavMesh>();
    // A walkable field with a collider at height 0, like the arena's ground.
    SceneObject& ground = world.createObject("Ground");
    ground.transform().setPosition({0, -0.5f, 10});
    ground.addComponent<BoxCollider>().setSize({12, 1, 20});
    auto& geo = ground.addComponent<NavMeshGeometry>();
    geo.size = {12, 1, 20};
    gm = &world.createObject("GameManager").addComponent<GameManager>();
  }

  Stickmans& spawn(Type type, Vec3 feet, SceneObject* parent = nullptr) {
    auto tmpl = world.resources().load<Template>("Stickmen/Stickman");
    EXPECT_TRUE(tmpl);
    // Build inactive so that the type is set before enabling, as a level file does.
    Json objects = tmpl->objects;
    objects[0]["active"] = false;
    auto roots = buildObjects(world, objects, "Stickmen/Stickman", parent);
    EXPECT_EQ(roots.size(), 1u);
    SceneObject& root = *roots[0];
    root.transform().setPosition(feet + Vec3(0, -0.9f, 0));
    Stickmans& s = *root.getComponent<Stickmans>();
    s.stickmanType = type;
    root.setActive(true);
    return s;
  }

  void run(float seconds) { world.stepFrames(int(std::lround(seconds / kFrame))); }

  World world;
  PhysicsWorld* physics = nullptr;
  NavMesh* nav = nullptr;
  GameManager* gm = nullptr;
};

bool inList(GameManager& gm, Stickmans& s) {
  return std::count_if(gm.stickmanList.begin(), gm.stickmanList.end(), [&](auto& r) { return r.get() == &s; }) == 1;
}

float figureHeight(Stickmans& s) {
  auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(s.rend.get());
  std::vector<CapsuleInstance> caps;
  skinned->capsules(caps);
  float lo = 1e9f, hi = -1e9f;
  for (auto& c : caps) {
    lo = std::min({lo, c.a.y - c.radius, c.b.y - c.radius});
    hi = std::max({hi, c.a.y + c.radius, c.b.y + c.radius});
  }
  return hi - lo;
}

// A pair pulled off the walkable ground merges there: its successor is placed on the nearest
// walkable point, however far, where it can walk and be aimed at; one on the ground stays where
// it is.
TEST_F(StickmanTest, ASuccessorSpawnedOffTheWalkableGroundStandsOnItsNearestPoint) {
  world.registry().add<gameplay::StickmanPool>();
  auto& pool = world.createObject("Pool").addComponent<gameplay::StickmanPool>();
  pool.objectToPool = world.resources().load<Template>("Templates/Stickmen/normal");
  pool.amountToPool = 3;
  run(0.1f);
  ASSERT_TRUE(nav->hasMesh());
  struct Case {
    const char* what;
    Vec3 at;
    float x, zLo, zHi;
  };
  const Case cases[] = {{"beyond the field's near end", {1, 0, -3}, 1, 0, 0.8f},
                        {"flung far beyond its far end, falling", {1, -40, 60}, 1, 19, 20},
                        {"on the field", {2, 0, 5}, 2, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stickmans* s = pool.Spawn(c.at, Type::normal, 1);
    ASSERT_TRUE(s);
    Vec3 p = s->transform().position();
    EXPECT_NEAR(p.x, c.x, 0.05f);
    EXPECT_GE(p.z, c.zLo - 0.05f);
    EXPECT_LE(p.z, c.zHi + 0.05f);
    run(0.05f);
  }
}

// ---- bodies and the stickman list

TEST_F(StickmanTest, EachTypeShowsItsOwnBodyAndJoinsTheListOnce) {
  LogCapture log(true);
  std::vector<Stickmans*> all;
  for (int k = 0; k < Stickmans::kTypeCount; ++k) all.push_back(&spawn(Type(k), {-5.f + 2.f * float(k), 0, 8}));
  run(0.1f);
  EXPECT_EQ(log.count(LogLevel::error), 0);
  EXPECT_EQ(log.count(LogLevel::warning), 0);
  ASSERT_EQ(gm->stickmanList.size(), 6u);
  std::vector<float> heights;
  for (int k = 0; k < Stickmans::kTypeCount; ++k) {
    Stickmans& s = *all[std::size_t(k)];
    SCOPED_TRACE(Stickmans::typeName(Type(k)));
    EXPECT_TRUE(inList(*gm, s));
    EXPECT_EQ(s.mergeCount, k + 1);
    ASSERT_EQ(s.types.size(), 6u);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(s.types[std::size_t(j)]->activeSelf(), j == k);
    ASSERT_TRUE(s.anim && s.rend && s.dizzyVFX);
    EXPECT_TRUE(s.anim->object().transform().isChildOf(s.types[std::size_t(k)]->transform()));
    EXPECT_TRUE(s.rend->object().activeInHierarchy());
    EXPECT_EQ(s.rend->object().layer(), Stickmans::kAimableLayer);
    EXPECT_TRUE(s.rend->sharedMaterial()->hasColor("_SColor"));
    auto* capsule = s.rend->object().getComponent<CapsuleCollider>();
    ASSERT_TRUE(capsule);
    EXPECT_FLOAT_EQ(s.agent->radius, capsule->radius());
    EXPECT_FLOAT_EQ(s.agent->height, capsule->height());
    // The skeleton: the hips first, the rag-doll parts on it, standing with the hips collider only.
    ASSERT_TRUE(s.hipsBone());
    EXPECT_EQ(s.bones().front().get(), s.hipsBone());
    EXPECT_GE(s.ragdollRigidbodies().size(), 11u);
    for (auto& c : s.ragdollColliderList()) EXPECT_EQ(c->enabled(), &c->object() == s.hipsBone()) << c->object().name();
    for (auto& rb : s.ragdollRigidbodies()) EXPECT_TRUE(rb->isKinematic());
    EXPECT_TRUE(s.body()->isKinematic());
    // Standing on the ground: the feet at 0, the stickman's own object 0.9 below.
    EXPECT_NEAR(s.transform().position().y, -0.9f, 0.05f);
    heights.push_back(figureHeight(s));
  }
  // Readable at a glance: every stage stands visibly taller than the one before it.
  for (std::size_t k = 1; k < heights.size(); ++k)
    EXPECT_GT(heights[k], heights[k - 1] * 1.1f) << Stickmans::typeName(Type(k)) << " is not taller";
  EXPECT_GT(heights[5], heights[0] * 1.8f);
  // Each type has its own colour; stickmen of one type share one material object.
  EXPECT_NE(all[0]->rend->sharedMaterial(), all[1]->rend->sharedMaterial());
  Stickmans& second = spawn(Type::normal, {0, 0, 14});
  EXPECT_EQ(second.rend->sharedMaterial(), all[0]->rend->sharedMaterial());
}

TEST_F(StickmanTest, AnOutOfRangeTypeHidesEveryBodyAndKeepsTheLastOne) {
  Stickmans& s = spawn(Type::punk, {0, 0, 8});
  run(0.05f);
  Renderer* rend = s.rend.get();
  Animator* anim = s.anim.get();
  s.stickmanType = Type(9);
  s.ChangeType();
  for (auto& t : s.types) EXPECT_FALSE(t->activeSelf());
  EXPECT_EQ(s.rend.get(), rend);
  EXPECT_EQ(s.anim.get(), anim);
  EXPECT_EQ(s.mergeCount, 4);
}

TEST_F(StickmanTest, BodyOutlineIsTheOneOfTheBodyShown) {
  Stickmans& s = spawn(Type::punk, {0, 0, 8});
  run(0.05f);
  Outline* punk = s.bodyOutline();
  ASSERT_TRUE(punk);
  EXPECT_EQ(punk, s.anim->object().getComponent<Outline>());
  s.stickmanType = Type::big;
  s.ChangeType();
  ASSERT_TRUE(s.bodyOutline());
  EXPECT_NE(s.bodyOutline(), punk);
  EXPECT_EQ(s.bodyOutline(), s.anim->object().getComponent<Outline>());
  EXPECT_EQ(s.hoverOutline(), s.object().getComponent<Outline>());
}

// Outlines taken off are none from then on, and ones put on again are found.
TEST_F(StickmanTest, OutlinesDestroyedAndAddedAgainAreTheNewOnes) {
  Stickmans& s = spawn(Type::punk, {0, 0, 8});
  run(0.05f);
  ASSERT_TRUE(s.hoverOutline() && s.bodyOutline());
  world.destroy(*s.hoverOutline());
  world.destroy(*s.bodyOutline());
  run(0.05f);
  EXPECT_EQ(s.hoverOutline(), nullptr);
  EXPECT_EQ(s.bodyOutline(), nullptr);
  // Made where the destroyed ones were freed: the new ones below are elsewhere.
  SceneObject& elsewhere = world.createObject("Elsewhere");
  elsewhere.addComponent<Outline>();
  elsewhere.addComponent<Outline>();
  Outline& hover = s.object().addComponent<Outline>();
  Outline& body = s.anim->object().addComponent<Outline>();
  run(0.05f);
  EXPECT_EQ(s.hoverOutline(), &hover);
  EXPECT_EQ(s.bodyOutline(), &body);
}

TEST_F(StickmanTest, FacingFollowsTheParentAndTheBodyMaterialIsShared) {
  SceneObject& level = world.createObject("Level");
  level.transform().setLocalEulerAngles({0, 30, 0});
  Stickmans& s = spawn(Type::normal, {0, 0, 8}, &level);
  Vec3 e = s.transform().localEulerAngles();
  EXPECT_NEAR(e.y, 150.f, 0.01f);
  EXPECT_NEAR(std::fmod(e.x + 360.f, 360.f), 0.f, 0.01f);

  auto red = world.resources().load<Material>("Materials/StickmanRed");
  ASSERT_TRUE(red);
  auto tmpl = world.resources().load<Template>("Stickmen/Stickman");
  Json objects = tmpl->objects;
  objects[0]["components"][3]["bodyMaterial"] = "Materials/StickmanRed";
  auto roots = buildObjects(world, objects, "redman", nullptr);
  Stickmans& redman = *roots[0]->getComponent<Stickmans>();
  for (auto& r : redman.rends) EXPECT_EQ(r->sharedMaterial(), red);
}

// A pooled stickman switched on again re-runs its enabling with the new type, but joins the
// list only once.
TEST_F(StickmanTest, RespawningReEnablesButDoesNotRegisterAgain) {
  Stickmans& s = spawn(Type::normal, {0, 0, 8});
  run(0.1f);
  auto oldPose = s.standUpPose();
  s.object().setActive(false);
  s.stickmanType = Type::longLeg;
  s.object().setActive(true);
  run(0.1f);
  EXPECT_EQ(gm->stickmanList.size(), 1u);
  EXPECT_EQ(s.mergeCount, 2);
  EXPECT_TRUE(s.types[1]->activeSelf());
  EXPECT_FALSE(s.types[0]->activeSelf());
  // The longer legs stand the hips higher in the new get-up pose.
  ASSERT_FALSE(s.standUpPose().empty());
  EXPECT_NE(s.standUpPose()[0].Position, oldPose[0].Position);
  EXPECT_TRUE(s.body()->isKinematic());
}

// ---- wandering

TEST_F(StickmanTest, WanderingPausesFirstThenWalksToReachablePointsOnTheMesh) {
  Stickmans& s = spawn(Type::normal, {0, 0, 10});
  s.wanderRadius = 4;
  s.wanderTimer = 4;
  world.step(kFrame);
  EXPECT_TRUE(s.isWaiting());
  Vec3 start = s.transform().position();
  // The first pause: no destination before the wait passes 2 s.
  run(1.9f);
  EXPECT_TRUE(s.isWaiting());
  EXPECT_LT(glm::length(s.transform().position() - start), 0.01f);
  run(0.3f);
  EXPECT_FALSE(s.isWaiting());
  Vec3 dest = s.agent->destination();
  EXPECT_TRUE(nav->samplePosition(dest, 0.05f));
  // Walks there (the walk animation, speed 2.5), then pauses again.
  bool walked = false;
  float maxSpeed = 0;
  for (int i = 0; i < 240 && !s.isWaiting(); ++i) {
    world.step(kFrame);
    walked = walked || s.anim->isCurrentState("Walk");
    maxSpeed = std::max(maxSpeed, glm::length(s.agent->velocity()));
  }
  EXPECT_TRUE(walked);
  EXPECT_LE(maxSpeed, Stickmans::kWalkSpeed + 0.05f);
  EXPECT_TRUE(s.isWaiting());
  // Over a long stroll every stop is on the field, on the mesh, at standing height.
  for (int leg = 0; leg < 6; ++leg) {
    run(3.f);
    Vec3 p = s.transform().position();
    EXPECT_TRUE(nav->samplePosition(p + Vec3(0, 0.9f, 0), 0.2f)) << leg;
    EXPECT_LE(std::abs(p.x), 6.f);
    EXPECT_GE(p.z, 0.f);
    EXPECT_LE(p.z, 20.f);
    EXPECT_NEAR(p.y, -0.9f, 0.1f);
  }
  EXPECT_GT(glm::length(s.transform().position() - start), 0.5f);
}

// The walk drives the animator `anim` names now: another body's once the type changes, and
// none once it is destroyed (the stickman walks on without one).
TEST_F(StickmanTest, WalkDrivesTheAnimatorOfTheBodyShownNow) {
  Stickmans& s = spawn(Type::normal, {0, 0, 10});
  auto walksWithin = [&](Animator& a, float seconds) {
    for (int i = 0; i < int(seconds / kFrame); ++i) {
      world.step(kFrame);
      if (a.isCurrentState("Walk")) return true;
    }
    return false;
  };
  ASSERT_TRUE(walksWithin(*s.anim, 3.f));
  Animator* before = s.anim.get();
  s.stickmanType = Type::punk;
  s.ChangeType();
  Animator* punk = s.anim.get();
  ASSERT_TRUE(punk && punk != before);
  EXPECT_TRUE(walksWithin(*punk, 8.f)) << "the punk body's animator is told to walk";
  EXPECT_TRUE(punk->getBool("isWalking") || s.isWaiting());

  world.destroy(*punk);
  run(0.1f);
  EXPECT_FALSE(s.anim);
  Vec3 at = s.transform().position();
  run(6.f);
  EXPECT_GT(glm::length(s.transform().position() - at), 0.5f) << "it wanders on";
}

TEST_F(StickmanTest, PauseEndsOnlyAfterMoreThanTwoSeconds) {
  Stickmans& s = spawn(Type::normal, {0, 0, 10});
  // Frames of 0.25 s: the pause reaches exactly 2.0 after eight waiting frames.
  for (int i = 0; i < 8; ++i) world.step(0.25f);
  EXPECT_FLOAT_EQ(s.waitedSeconds(), 2.f);
  world.step(0.25f);  // sees exactly 2.0: not over yet
  EXPECT_TRUE(s.isWaiting());
  EXPECT_FLOAT_EQ(s.waitedSeconds(), 2.25f);
  world.step(0.25f);
  EXPECT_FALSE(s.isWaiting());
  EXPECT_FLOAT_EQ(s.waitedSeconds(), 0.f);
  EXPECT_FLOAT_EQ(s.walkedSeconds(), 0.f);
}

TEST_F(StickmanTest, SeatedAndHeldStillStickmenDoNotWander) {
  Stickmans& seated = spawn(Type::medium, {-3, 0, 10});
  seated.object().setActive(false);
  seated.sit = true;
  seated.object().setActive(true);
  Stickmans& held = spawn(Type::normal, {3, 0, 10});
  held.hide = true;
  Vec3 seatedAt = seated.transform().position(), heldAt = held.transform().position();
  run(0.1f);
  held.isShooted = true;
  run(8.f);
  EXPECT_TRUE(seated.anim->isCurrentState("Sit"));
  EXPECT_FALSE(seated.agent->enabled());
  Vec3 e = seated.transform().localEulerAngles();
  EXPECT_NEAR(e.y, 90.f, 0.1f);
  EXPECT_LT(glm::length(seated.transform().position() - seatedAt), 1e-3f);
  EXPECT_LT(glm::length(held.transform().position() - heldAt), 1e-3f);
  // Targeted while held still: hover outline on, body outline off.
  EXPECT_TRUE(held.hoverOutline()->highlighted());
  EXPECT_FALSE(held.bodyOutline()->highlighted());
  // The seated figure reclines on the ground, hips lower than standing, and is hit where it is
  // drawn: a shot at its hips lands on its own body.
  Vec3 hips = seated.hipsBone()->transform().position();
  EXPECT_GT(hips.y, 0.05f);
  EXPECT_LT(hips.y, 1.2f);
  physics->syncTransforms();
  Vec3 eye(0, 10, -4);
  auto hit = physics->raycast(eye, glm::normalize(hips - eye), engine::kInfiniteDistance, 1 << Stickmans::kAimableLayer);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object ? hit->object->getComponentInParent<Stickmans>() : nullptr, &seated);
}

// ---- ties, bumps, the rag-doll and getting up

TEST_F(StickmanTest, TiedPairIsDynamicOnLayerNineAndBumpsIntoRagdollsThatGetUp) {
  Stickmans& a = spawn(Type::normal, {-1.2f, 0, 10});
  Stickmans& b = spawn(Type::longLeg, {1.2f, 0, 10});
  run(0.2f);
  a.isShooted = b.isShooted = true;
  a.TieTo(b.object());
  b.TieTo(a.object());
  for (Stickmans* s : {&a, &b}) {
    EXPECT_FALSE(s->body()->isKinematic());
    EXPECT_FLOAT_EQ(s->body()->mass(), 0.1f);
    EXPECT_EQ(s->rend->object().layer(), Stickmans::kTiedLayer);
    EXPECT_FALSE(s->agent->enabled());
    EXPECT_TRUE(s->anim->getBool("onRope"));
  }
  // Not aimable while tied; the aim collider still answers the camera's snap.
  physics->syncTransforms();
  auto aimed = physics->raycast({-1.2f, 1, 0}, {0, 0, 1}, kInfiniteDistance, 1u << Stickmans::kAimableLayer);
  EXPECT_FALSE(aimed);
  auto snap = physics->raycast({-1.2f, 1, 0}, {0, 0, 1}, kInfiniteDistance, 1u << Stickmans::kAimColliderLayer);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->object, &a.object());
  run(0.2f);
  EXPECT_TRUE(a.anim->isCurrentState("Hang"));
  // Its outlines are drawn at every quality tier while tied.
  for (Stickmans* s : {&a, &b}) EXPECT_TRUE(s->hoverOutline()->essential && s->bodyOutline()->essential);

  // Pulled together (as the rope does): the contact makes them bump.
  for (int i = 0; i < 120 && a.isShooted; ++i) {
    a.body()->setVelocity({3, 0, 0});
    b.body()->setVelocity({-3, 0, 0});
    world.step(kFrame);
  }
  ASSERT_FALSE(a.isShooted);
  EXPECT_FALSE(b.isShooted);
  for (Stickmans* s : {&a, &b}) {
    EXPECT_TRUE(s->gettingUp());
    EXPECT_FALSE(s->anim->enabled());
    EXPECT_TRUE(s->dizzyVFX->isEmitting());
    EXPECT_EQ(s->rend->object().layer(), Stickmans::kAimableLayer);
    for (auto& rb : s->ragdollRigidbodies()) EXPECT_FALSE(rb->isKinematic());
  }
  // Within the half second the bones stay jointed and end exactly in the get-up pose.
  run(0.3f);
  for (Stickmans* s : {&a, &b})
    for (auto& rb : s->ragdollRigidbodies()) {
      if (&rb->object() == s->hipsBone()) continue;
      float gap = glm::length(rb->object().transform().localPosition() -
                              s->standUpPose()[std::size_t(std::find(s->bones().begin(), s->bones().end(),
                                                                      Ref<SceneObject>(&rb->object())) -
                                                            s->bones().begin())].Position);
      EXPECT_LT(gap, 0.35f) << rb->object().name();
    }
  run(0.35f);
  for (Stickmans* s : {&a, &b}) {
    EXPECT_FALSE(s->gettingUp());
    EXPECT_NEAR(s->transform().position().y, -0.9f, 0.02f);
    EXPECT_LT(angleBetween(s->transform().rotation(), identityRotation()), 0.5f);
    EXPECT_TRUE(s->anim->enabled());
    EXPECT_TRUE(s->agent->enabled());
    EXPECT_TRUE(s->body()->isKinematic());
    for (auto& rb : s->ragdollRigidbodies()) EXPECT_TRUE(rb->isKinematic());
    for (std::size_t i = 1; i < s->bones().size(); ++i) {  // the hips are animated by now
      EXPECT_LT(glm::length(s->bones()[i]->transform().localPosition() - s->standUpPose()[i].Position), 0.02f)
          << s->bones()[i]->name();
    }
  }
  EXPECT_TRUE(a.anim->isCurrentState("GetUp"));
  EXPECT_FALSE(a.bodyOutline()->essential);  // untied by the bump
  // Back on its feet it walks again and the dizzy stars stop.
  run(6.f);
  EXPECT_FALSE(a.dizzyVFX->isEmitting());
  EXPECT_NEAR(a.transform().position().y, -0.9f, 0.1f);
}

// Let go from a bump, the rag-doll falls to the ground jointed: no bone flies off.
// Every fall plays the dizzy stars, and walking again stops them: the second time as the first.
TEST_F(StickmanTest, EachFallPlaysTheDizzyStarsAndWalkingAgainStopsThem) {
  Stickmans& a = spawn(Type::normal, {-1.2f, 0, 10});
  Stickmans& b = spawn(Type::medium, {1.2f, 0, 10});
  run(0.2f);
  for (int fall = 0; fall < 2; ++fall) {
    SCOPED_TRACE(fall);
    a.BumpWith(b);
    for (Stickmans* s : {&a, &b}) EXPECT_TRUE(s->dizzyVFX->isEmitting());
    run(1.f);  // up again, the stars still on
    EXPECT_TRUE(a.dizzyVFX->isEmitting());
    bool walked = false;
    for (int i = 0; i < int(8.f / kFrame) && !walked; ++i) {
      world.step(kFrame);
      walked = a.anim->isCurrentState("Walk");
    }
    ASSERT_TRUE(walked);
    world.step(kFrame);
    EXPECT_FALSE(a.dizzyVFX->isEmitting());
  }
}

TEST_F(StickmanTest, RagdollFallsToTheGroundAndStaysJointed) {
  Stickmans& s = spawn(Type::big, {0, 0, 10});
  run(0.2f);
  std::vector<float> boneGap;
  for (auto& rb : s.ragdollRigidbodies()) {
    Transform* p = rb->object().transform().parent();
    boneGap.push_back(glm::length(rb->object().transform().position() - p->position()));
  }
  float headStart = s.bones()[3]->transform().position().y;
  s.EnableRagdoll();
  // A shove, as a bump gives.
  for (auto& rb : s.ragdollRigidbodies()) rb->setVelocity({2.f, 0.5f, 0.5f});
  run(2.5f);
  std::size_t i = 0;
  for (auto& rb : s.ragdollRigidbodies()) {
    Vec3 p = rb->object().transform().position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_GT(p.y, -0.1f) << rb->object().name();
    if (&rb->object() == s.hipsBone()) {  // the root of the rag-doll falls freely
      ++i;
      continue;
    }
    Transform* parent = rb->object().transform().parent();
    EXPECT_NEAR(glm::length(p - parent->position()), boneGap[i], 0.12f) << rb->object().name();
    ++i;
  }
  EXPECT_LT(s.bones()[3]->transform().position().y, headStart - 0.8f);  // the head came down
}

}  // namespace
