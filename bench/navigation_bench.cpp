// Navigation: building the mesh of a level-sized arena, and one frame of a crowd of sixteen
// wandering agents.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"

using namespace engine;

namespace {

// A 16 x 24 floor with walls round it and a few crates in it, as the game's arenas have.
NavMeshBuildInput arena() {
  NavMeshBuildInput in;
  in.addBox({0, -0.5f, 0}, {16, 1, 24});
  in.addBox({-8.25f, 1, 0}, {0.5f, 2, 24});
  in.addBox({8.25f, 1, 0}, {0.5f, 2, 24});
  in.addBox({0, 1, -12.25f}, {16, 2, 0.5f});
  in.addBox({0, 1, 12.25f}, {16, 2, 0.5f});
  const Vec3 crates[] = {{-4, 0.5f, -6}, {3, 0.5f, -2}, {-2, 0.5f, 4}, {5, 0.5f, 7}, {0, 0.5f, -9}};
  for (int i = 0; i < 5; ++i) in.addObstacle(crates[i], {1.2f, 1, 1.2f}, euler(0, 25.f * i, 0));
  return in;
}

void BM_NavMeshBuildArena(benchmark::State& state) {
  World world;
  registerNavigation(world);
  NavMesh& nav = *world.system<NavMesh>();
  NavMeshBuildInput in = arena();
  for (auto _ : state) {
    bool ok = nav.build(in);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["polygons"] = nav.polygonCount();
}
BENCHMARK(BM_NavMeshBuildArena)->Unit(benchmark::kMillisecond);

// One frame of sixteen agents that pick a new random point whenever they arrive.
void BM_CrowdSixteenWanderers(benchmark::State& state) {
  World world;
  registerNavigation(world);
  NavMesh& nav = *world.system<NavMesh>();
  nav.build(arena());
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 16; ++i) {
    SceneObject& o = world.createObject("Stickman");
    o.transform().setPosition({-6 + 4.f * (i % 4), 0, -8 + 5.f * (i / 4)});
    auto& a = o.addComponent<NavMeshAgent>();
    a.radius = 0.4f;
    a.speed = 2.5f;
    agents.push_back(&a);
  }
  auto wander = [&] {
    for (NavMeshAgent* a : agents)
      if (!a->pathPending() && a->remainingDistance() <= 0.1f) {
        Vec3 p = a->transform().position() + world.random().insideUnitSphere() * 6.f;
        if (auto hit = nav.samplePosition(p, 6.f)) a->setDestination(hit->position);
      }
  };
  for (int i = 0; i < 120; ++i) {  // let them spread out first
    wander();
    world.step(1.f / 60.f);
  }
  for (auto _ : state) {
    wander();
    world.step(1.f / 60.f);
  }
  state.counters["inCrowd"] = nav.crowdSize();
}
BENCHMARK(BM_CrowdSixteenWanderers)->Unit(benchmark::kMicrosecond);

}  // namespace
