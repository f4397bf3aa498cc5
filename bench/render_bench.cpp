// Drawing the showcase (16 capsule figures, a rope, a burst, props, shadows) at 450 x 800 on
// the GL back end; under Xvfb with mesa that is software OpenGL. Reports frames per second;
// the CPU time column is the time per frame spent on this thread.
#include <benchmark/benchmark.h>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/particles.h"
#include "engine/render/render_system.h"
#include "engine/render/showcase.h"
#include "engine/render/window.h"

namespace {

void BM_RenderShowcase(benchmark::State& state) {
  engine::World world;
  engine::registerRender(world, /*headless=*/false, 450, 800);
  auto* rs = engine::RenderSystem::of(world);
  if (!rs || !rs->window()) {
    state.SkipWithError("no GL context (run under xvfb-run -a)");
    return;
  }
  engine::Showcase s = engine::buildShowcase(world, 16);
  s.burst->deactivateWhenDone = false;
  world.stepFrames(3);
  long frames = 0;
  for (auto _ : state) {
    if (!s.burst->isPlaying()) s.burst->play();  // keep particles in the frame
    world.step(1.f / 60.f);
    rs->window()->swap();
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["figures"] = 16;
}
BENCHMARK(BM_RenderShowcase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Building the draw list of that scene (figures skinned over their bones, rope tube, particle
// sprites) without a device: the CPU side of every frame.
void BM_BuildShowcaseFrame(benchmark::State& state) {
  engine::World world;
  engine::registerRender(world, /*headless=*/true, 450, 800);
  engine::Showcase s = engine::buildShowcase(world, 16);
  s.burst->deactivateWhenDone = false;
  auto* rs = engine::RenderSystem::of(world);
  std::size_t items = 0;
  for (auto _ : state) {
    engine::SceneFrame frame = rs->buildFrame(*s.camera, /*uploads=*/false);
    items = frame.items.size();
    benchmark::DoNotOptimize(frame.items.data());
  }
  state.counters["items"] = double(items);
}
BENCHMARK(BM_BuildShowcaseFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
