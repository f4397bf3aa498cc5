// Navigation mesh building, nearest-point queries and crowd agents, on the real world.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"

using namespace engine;

namespace {

// Builds navigation meshes from scene boxes or explicit input, then checks point queries and
// agents walking on them in a stepped world. The Arena fixture registers navigation and creates
// geometry and agents as scene objects; a build turns the geometry into a mesh, enabled agents
// join the crowd, and each step moves their transforms along their paths. The usual order is
// geometry, build, agent, destination, steps; one test leaves the build out to show that stepping
// does it.
constexpr float kDt = 1.f / 60.f;

// A 20 x 20 floor whose top is y = 0, optionally with a wall along x = 0 from z = -5 to 5.
struct Arena : ::testing::Test {
  World world;
  // Set in SetUp once navigation is registered; the world holds the system, so nothing is freed
  // here.
  NavMesh* nav = nullptr;

  void SetUp() override {
    registerNavigation(world);
    nav = world.system<NavMesh>();
  }

  // The position is the box's centre and the size its full extent. With carve set, the box cuts a
  // hole into the mesh instead of adding ground; area is the number that query masks select by.
  SceneObject& box(const char* name, Vec3 pos, Vec3 size, bool carve = false, int area = 0) {
    SceneObject& o = world.createObject(name);
    o.transform().setPosition(pos);
    auto& g = o.addComponent<NavMeshGeometry>();
    g.size = size;
    g.carve = carve;
    g.area = area;
    return o;
  }
  // One unit high and centred at y = -0.5, which puts the walkable top at y = 0.
  SceneObject& floor() { return box("Floor", {0, -0.5f, 0}, {20, 1, 20}); }

  NavMeshAgent& agent(const char* name, Vec3 pos, float radius = 0.4f) {
    SceneObject& o = world.createObject(name);
    o.transform().setPosition(pos);
    auto& a = o.addComponent<NavMeshAgent>();
    a.radius = radius;
    // With the acceleration below, full speed is reached in 4 / 20 = 0.2 seconds, or 12 frames.
    a.speed = 4;
    a.acceleration = 20;
    return a;
  }

  // Steps until the agent is within `tolerance` of `target` or the frames run out.
  int walk(NavMeshAgent& a, Vec3 target, int maxFrames = 900, float tolerance = 0.15f) {
    // Returns the number of frames used, counted from 1, or -1 if the agent never got there. The
    // default 900 frames are 15 seconds, enough for nearly 60 units at speed 4.
    for (int i = 0; i < maxFrames; ++i) {
      world.step(kDt);
      if (glm::length(a.transform().position() - target) < tolerance) return i + 1;
    }
    return -1;
  }
};

// ---- walking around an obstacle

enum class WallKind { solidComponent, carvedComponent, explicitInput };

// The same footprint, 1 by 10 units, is entered in three ways; only the build differs, and the
// walk must come out alike.
struct AroundTheWall : Arena, ::testing::WithParamInterface<WallKind> {};

TEST_P(AroundTheWall, AgentWalksAroundTheWallToThePointBehindIt) {
  switch (GetParam()) {
    case WallKind::solidComponent:
      box("Wall", {0, 1, 0}, {1, 2, 10});
      nav->buildFrom(std::vector<SceneObject*>{&floor(), world.find("Wall")});
      break;
    case WallKind::carvedComponent: {
      SceneObject& level = world.createObject("Level");
      floor().transform().setParent(&level.transform());
      box("Crates", {0, 0.5f, 0}, {1, 1, 10}, true).transform().setParent(&level.transform());
      // Only the parent is passed and it has no geometry of its own, so the build has to gather
      // the boxes from its children.
      ASSERT_TRUE(nav->buildFrom(std::vector<SceneObject*>{&level}));
      break;
    }
    case WallKind::explicitInput: {
      NavMeshBuildInput in;
      in.addBox({0, -0.5f, 0}, {20, 1, 20});
      in.addObstacle({0, 0.5f, 0}, {1, 1, 10}, euler(0, 0, 0));
      ASSERT_TRUE(nav->build(in));
      break;
    }
  }
  ASSERT_TRUE(nav->hasMesh());

  NavMeshAgent& a = agent("Walker", {-5, 0, 0});
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath());
  EXPECT_EQ(a.remainingDistance(), 0.f);
  ASSERT_TRUE(a.setDestination({5, 0, 0}));

  float longest = 0;
  bool faced = false;
  for (int i = 0; i < 900; ++i) {
    world.step(kDt);
    Vec3 p = a.transform().position();
    // Never through the wall: inside its x range only beyond its ends (and the agent radius).
    if (std::fabs(p.x) < 0.5f + a.radius - 0.05f) {
      // Half the wall's thickness plus the radius, less some slack, is 0.5 + 0.4 - 0.05 = 0.85:
      // with its centre closer to x = 0 than that, the agent must be past an end of the wall, at z
      // = 5 or -5.
      ASSERT_GT(std::fabs(p.z), 5.f) << "frame " << i;
    }
    // The maximum is kept because the distance shrinks during the walk. Even hugging the wall's
    // corners the route is about 6.7 + 1 + 6.7 = 14.4 units, well over the bound checked below.
    longest = std::max(longest, a.remainingDistance());
    Vec3 v = a.velocity();
    // The speed is tested first, since a velocity near zero has no useful direction and
    // normalising zero gives no number. A dot product above 0.9 means facing within about 26
    // degrees of the motion.
    if (glm::length(v) > 1.f && glm::dot(a.transform().forward(), glm::normalize(v)) > 0.9f) faced = true;
    if (glm::length(p - Vec3(5, 0, 0)) < 0.1f) break;
  }
  EXPECT_NEAR(a.transform().position().x, 5.f, 0.1f);
  EXPECT_NEAR(a.transform().position().z, 0.f, 0.1f);
  EXPECT_NEAR(a.transform().position().y, 0.f, 0.01f);
  // The path around the wall is far longer than the straight 10 units.
  EXPECT_GT(longest, 12.f);
  EXPECT_TRUE(faced) << "the agent turns to face where it walks";
  // The loop ends as soon as the position is close enough; a few more steps let the remaining
  // distance settle too.
  world.stepFrames(5);
  EXPECT_LT(a.remainingDistance(), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Walls, AroundTheWall,
                         ::testing::Values(WallKind::solidComponent, WallKind::carvedComponent,
                                           WallKind::explicitInput));

TEST_F(Arena, StoppingDistanceEndsTheWalkShortOfTheDestination) {
  floor();
  ASSERT_TRUE(nav->buildFromScene());
  NavMeshAgent& a = agent("Walker", {-5, 0, 0});
  a.stoppingDistance = 2;
  ASSERT_TRUE(a.setDestination({5, 0, 0}));
  world.stepFrames(300);
  float left = glm::length(a.transform().position() - Vec3(5, 0, 0));
  // The upper bound shows that the agent came as far as the stopping distance, the lower one that
  // it did not coast on towards the destination.
  EXPECT_LE(left, 2.1f);
  EXPECT_GT(left, 1.5f);
  EXPECT_LT(glm::length(a.velocity()), 0.05f);
}

TEST_F(Arena, AgentsPassEachOtherWithoutOverlapping) {
  // Three units wide, with both agents on its centre line and each heading for the other's start,
  // so they have to give way sideways.
  box("Floor", {0, -0.5f, 0}, {20, 1, 3});  // a corridor along x
  ASSERT_TRUE(nav->buildFromScene());
  NavMeshAgent& a = agent("A", {-6, 0, 0});
  NavMeshAgent& b = agent("B", {6, 0, 0});
  ASSERT_TRUE(a.setDestination({6, 0, 0}));
  ASSERT_TRUE(b.setDestination({-6, 0, 0}));
  float closest = 100;
  for (int i = 0; i < 900; ++i) {
    world.step(kDt);
    closest = std::min(closest, glm::length(a.transform().position() - b.transform().position()));
  }
  // Two radii of 0.4 touch at a distance of 0.8 between centres; 0.6 leaves room for a short
  // squeeze, while walking straight through would bring the distance near 0.
  EXPECT_GT(closest, 0.6f) << "two agents of radius 0.4 steer around each other";
  EXPECT_NEAR(a.transform().position().x, 6.f, 0.3f);
  EXPECT_NEAR(b.transform().position().x, -6.f, 0.3f);
}

// ---- nearest point

TEST_F(Arena, SamplePositionFindsTheNearestPointWithinTheDistanceAndAreas) {
  floor();
  box("Obstacle", {0, 0.5f, 0}, {2, 1, 2}, true);
  // It begins at z = 15 and the floor ends at z = 10, so the gap keeps the two from joining.
  box("Sand", {0, -0.5f, 20}, {10, 1, 10}, false, 1);  // a separate patch of area 1
  ASSERT_TRUE(nav->buildFromScene());
  // The mesh keeps this far from edges: the floor ends at 10 - r instead of 10, and the hole
  // around the obstacle reaches out to 1 + r instead of 1.
  const float r = nav->settings().agentRadius;
  const float edge = nav->settings().cellSize + 0.1f;  // edges are kept within about a cell

  struct Case {
    const char* what;
    Vec3 point;
    float maxDistance;
    // One bit per area: 1 << 1 admits area 1 only.
    int mask;
    bool found;
    Vec3 expected;  // checked when found (x and z within the tolerance)
    float tolerance;
  };
  // Distance counts in all three dimensions: from y = 2 the floor is 2 away and within 3, from y =
  // 5 it is not. From x = 13 the mesh edge is 3 + r away, and from x = 0.8 inside the obstacle it
  // is 0.2 + r.
  const Case cases[] = {
      {"above the floor", {3, 2, 3}, 3, kNavMeshAllAreas, true, {3, 0, 3}, 0.05f},
      {"too far above the floor", {3, 5, 3}, 3, kNavMeshAllAreas, false, {}, 0},
      {"beside the arena", {13, 0, 0}, 5, kNavMeshAllAreas, true, {10 - r, 0, 0}, edge},
      {"inside the carved obstacle", {0.8f, 0, 0}, 3, kNavMeshAllAreas, true, {1 + r, 0, 0}, edge},
      {"on the area-1 patch, area 1 asked", {0, 0, 20}, 1, 1 << 1, true, {0, 0, 20}, 0.05f},
      {"on the area-1 patch, area 0 only", {0, 0, 20}, 1, 1 << 0, false, {}, 0},
      {"on the floor, area 1 only", {3, 0, 3}, 1, 1 << 1, false, {}, 0},
      {"negative distance", {3, 0, 3}, -1, kNavMeshAllAreas, false, {}, 0},
      {"not a number", {NAN, 0, 0}, 3, kNavMeshAllAreas, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto hit = nav->samplePosition(c.point, c.maxDistance, c.mask);
    ASSERT_EQ(hit.has_value(), c.found);
    if (!hit) continue;
    EXPECT_NEAR(hit->position.x, c.expected.x, c.tolerance);
    EXPECT_NEAR(hit->position.z, c.expected.z, c.tolerance);
    EXPECT_NEAR(hit->position.y, 0.f, 0.01f);
    EXPECT_NEAR(hit->distance, glm::length(hit->position - c.point), 1e-4f);
    EXPECT_LE(hit->distance, c.maxDistance);
  }
  EXPECT_EQ(nav->samplePosition({0, 0, 20}, 1)->area, 1);
  EXPECT_EQ(nav->samplePosition({3, 0, 3}, 1)->area, 0);
}

TEST_F(Arena, WithoutGeometryThereIsNoMeshAndQueriesFindNothing) {
  LogCapture log;
  EXPECT_FALSE(nav->buildFromScene());
  EXPECT_FALSE(nav->hasMesh());
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 100).has_value());
  NavMeshAgent& a = agent("Walker", {0, 0, 0});
  world.stepFrames(3);
  EXPECT_FALSE(a.isOnNavMesh());
  EXPECT_EQ(a.remainingDistance(), 0.f);
}

// ---- errors and life cycle

TEST_F(Arena, DestinationOffTheMeshIsRefusedAndLoggedWithTheObjectsName) {
  floor();
  ASSERT_TRUE(nav->buildFromScene());
  NavMeshAgent& a = agent("Stray", {0, 0, 0});
  LogCapture log;
  // Far to the side, far below, infinite and not a number; the steps after each show that a
  // refusal leaves no path that starts later.
  for (Vec3 bad : {Vec3(100, 0, 100), Vec3(0, -50, 0), Vec3(INFINITY, 0, 0), Vec3(NAN, NAN, NAN)}) {
    EXPECT_FALSE(a.setDestination(bad));
    world.stepFrames(10);
    EXPECT_FALSE(a.hasPath());
    EXPECT_FALSE(a.pathPending());
    EXPECT_EQ(a.remainingDistance(), 0.f);
    EXPECT_LT(glm::length(a.transform().position()), 0.01f) << "the agent stays where it is";
  }
  // The capture began after the build, so the first entry stems from the first refused
  // destination.
  ASSERT_GE(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, LogLevel::warning);
  EXPECT_EQ(log.entries()[0].context, "Stray");
  EXPECT_TRUE(log.contains("not on the navigation mesh"));

  // A good destination afterwards works as ever.
  ASSERT_TRUE(a.setDestination({4, 0, 0}));
  // A failed walk gives -1, so any positive count means that the agent arrived.
  EXPECT_GT(walk(a, {4, 0, 0}), 0);
}

TEST_F(Arena, DisabledAgentLeavesTheCrowdAndRejoinsWhereItsObjectIs) {
  floor();
  ASSERT_TRUE(nav->buildFromScene());
  NavMeshAgent& a = agent("Walker", {-5, 0, 0});
  ASSERT_EQ(nav->crowdSize(), 1);
  ASSERT_TRUE(a.setDestination({5, 0, 0}));
  world.stepFrames(30);

  a.setEnabled(false);
  // Leaving the crowd takes effect at once, without a step, as does rejoining below.
  EXPECT_EQ(nav->crowdSize(), 0);
  EXPECT_FALSE(a.isOnNavMesh());
  // A rag-doll or a routine may now move the object; the crowd leaves it alone.
  a.transform().setPosition({2, 0, 6});
  world.stepFrames(30);
  EXPECT_LT(glm::length(a.transform().position() - Vec3(2, 0, 6)), 1e-4f);

  a.setEnabled(true);
  EXPECT_EQ(nav->crowdSize(), 1);
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath()) << "re-enabling starts without the old path";
  world.stepFrames(10);
  // Staying here shows that the agent rejoined at the object's new place and that the earlier
  // destination no longer pulls it.
  EXPECT_LT(glm::length(a.transform().position() - Vec3(2, 0, 6)), 0.01f);
  ASSERT_TRUE(a.setDestination({2, 0, -6}));
  EXPECT_GT(walk(a, {2, 0, -6}), 0);

  // Deactivating the object does the same as disabling the agent.
  a.object().setActive(false);
  EXPECT_EQ(nav->crowdSize(), 0);
}

TEST_F(Arena, WarpAndHandMovesPlaceTheAgentAnew) {
  floor();
  ASSERT_TRUE(nav->buildFromScene());
  NavMeshAgent& a = agent("Walker", {-5, 0, 0});
  // Warping snaps to the mesh: asked for y = 1, the agent lands on the floor at y = 0. The next
  // point is 40 units beyond the floor's edge, so that warp fails.
  EXPECT_TRUE(a.warp({3, 1, 3}));
  EXPECT_LT(glm::length(a.transform().position() - Vec3(3, 0, 3)), 0.01f);
  EXPECT_FALSE(a.warp({50, 0, 50}));

  // Moved by hand while walking: it walks on from the new place.
  ASSERT_TRUE(a.setDestination({-5, 0, 3}));
  world.stepFrames(10);
  a.transform().setPosition({-5, 0, -5});
  world.step(kDt);
  // The step takes over the new place and may already walk on from it, at most 4 / 60 = 0.07
  // units, which the tolerance allows. The destination survives the move, so the walk below needs
  // no new one.
  EXPECT_LT(glm::length(a.transform().position() - Vec3(-5, 0, -5)), 0.2f);
  EXPECT_GT(walk(a, {-5, 0, 3}), 0);
}

TEST_F(Arena, AnIdleAgentIsHeldWhereTheCrowdHasItUnderATurnedParent) {
  floor();
  ASSERT_TRUE(nav->buildFromScene());
  SceneObject& group = world.createObject("Group");
  group.transform().setPosition({1, 0, 2});
  group.transform().setEulerAngles({0, 30, 0});
  group.transform().setLocalScale(Vec3(2));
  NavMeshAgent& a = agent("Idle", {-3, 0, 1});
  // The agent keeps its world position under the new parent, whose offset, turn and scale now lie
  // between its world and local values.
  a.transform().setParent(&group.transform(), true);
  world.stepFrames(10);
  Vec3 held = a.transform().position();
  EXPECT_LT(glm::length(held - Vec3(-3, 0, 1)), 0.01f);

  // A nudge too small to count as a move by hand is undone in the next update.
  a.transform().setLocalPosition(a.transform().localPosition() + Vec3(2e-4f, 0, 0));
  // The local nudge of 2e-4 doubles to 4e-4 under the parent's scale. It must survive float
  // rounding, or the comparisons after the step would prove nothing.
  ASSERT_NE(a.transform().position().x, held.x);
  world.step(kDt);
  EXPECT_FLOAT_EQ(a.transform().position().x, held.x);
  EXPECT_FLOAT_EQ(a.transform().position().z, held.z);
}

TEST_F(Arena, StoppedAgentKeepsItsPathButDoesNotMove) {
  floor();
  ASSERT_TRUE(nav->buildFromScene());
  NavMeshAgent& a = agent("Walker", {-5, 0, 0});
  ASSERT_TRUE(a.setDestination({5, 0, 0}));
  world.stepFrames(20);
  a.setStopped(true);
  world.stepFrames(30);  // lets it brake
  Vec3 held = a.transform().position();
  world.stepFrames(30);
  EXPECT_LT(glm::length(a.transform().position() - held), 0.01f);
  EXPECT_TRUE(a.hasPath());
  // On open floor the path is a straight line, so the remaining distance equals the direct one.
  EXPECT_NEAR(a.remainingDistance(), glm::length(Vec3(5, 0, 0) - held), 0.1f);
  a.setStopped(false);
  EXPECT_GT(walk(a, {5, 0, 0}), 0);
}

TEST_F(Arena, GeometryChangesRebuildTheMeshBeforeAgentsMove) {
  floor();
  // It spans z = -8.5 to 8.5 on a floor that ends at 10, leaving a gap of 1.5 units at each end.
  SceneObject& wall = box("Wall", {0, 1, 0}, {1, 2, 17});
  // An agent and its destination in the same frame as the level: no explicit build at all.
  NavMeshAgent& a = agent("Walker", {-5, 0, 0});
  EXPECT_TRUE(a.setDestination({5, 0, 0}));
  // Without a mesh the destination cannot be checked yet; it is accepted and waits until a step
  // has built one.
  EXPECT_TRUE(a.pathPending());
  world.stepFrames(3);
  ASSERT_TRUE(nav->hasMesh());
  EXPECT_TRUE(a.isOnNavMesh());
  // Even hugging the corners the way is about 9.6 + 1 + 9.6 = 20.2 units, against 10 straight
  // through.
  EXPECT_GT(a.remainingDistance(), 18.f) << "around the long wall";

  wall.setActive(false);  // the wall goes: the path gets straight
  a.resetPath();
  // Lets the mesh be rebuilt without the wall before the new destination is set.
  world.step(kDt);
  ASSERT_TRUE(a.setDestination({5, 0, 0}));
  world.stepFrames(3);
  EXPECT_LT(a.remainingDistance(), 10.5f);
}

}  // namespace
