// Drawing the showcase (16 capsule figures, a rope, a burst, props, shadows) at 450 x 800 on
// the GL back end, alone and with a game screen's UI over it; under Xvfb with mesa that is
// software OpenGL. Reports frames per second; the CPU time column is the time per frame spent
// on this thread (the software rasteriser's own threads are not in it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/particles.h"
#include "engine/render/render_system.h"
#include "engine/render/showcase.h"
#include "engine/render/window.h"
#include "bench/ui_builder.h"
#include "engine/ui/ui_system.h"

namespace {

using namespace engine;

// The in-game screen: top bar with level and coins, merge progress, a hint, a big button and
// two round ones, a praise word; texts with outline and shadow.
void buildGameUi(World& world) {
  benchui::UiBuilder ui{world};
  SceneObject& canvas = ui.canvas();
  auto rounded = Sprite::roundedRect(24);
  auto disc = Sprite::circle(96);
  SceneObject& bar = ui.panel(canvas, {0, 1}, {1, 1}, {0, -140}, {0, 0}, nullptr, Color(0, 0, 0, 0.25f));
  ui.label(bar, {0.05f, 0}, {0.55f, 1}, "LEVEL 12", 48);
  SceneObject& coins = ui.panel(bar, {1, 0.5f}, {1, 0.5f}, {-260, -40}, {-120, 40}, rounded, Color(0, 0, 0, 0.4f));
  ui.panel(coins, {0, 0.5f}, {0, 0.5f}, {8, -28}, {64, 28}, disc, Color(1, 0.8f, 0.2f));
  ui.label(coins, {0.4f, 0}, {1, 1}, "1250", 36);
  SceneObject& progress = ui.panel(canvas, {0.1f, 1}, {0.9f, 1}, {0, -200}, {0, -160}, rounded, Color(0, 0, 0, 0.3f));
  ui.panel(progress, {0, 0}, {0.6f, 1}, {4, 4}, {-4, -4}, rounded, Color(0.3f, 0.9f, 0.4f));
  for (int i = 0; i < 6; ++i)
    ui.panel(progress, {i / 5.f, 0.5f}, {i / 5.f, 0.5f}, {-18, -18}, {18, 18}, disc, Color::white());
  SceneObject& hint = ui.panel(canvas, {0.1f, 0.25f}, {0.9f, 0.33f}, {0, 0}, {0, 0}, rounded, Color(0, 0, 0, 0.45f));
  ui.label(hint, {0, 0}, {1, 1}, "DRAG TO AIM, RELEASE TO SHOOT", 34);
  ui.label(canvas, {0, 0.7f}, {1, 0.8f}, "WONDERFUL!", 72);
  SceneObject& play = ui.panel(canvas, {0.2f, 0}, {0.8f, 0}, {0, 80}, {0, 200}, rounded, Color(0.3f, 0.75f, 1));
  ui.label(play, {0, 0}, {1, 1}, "MERGE", 64);
  for (int i = 0; i < 2; ++i) {
    SceneObject& b = ui.panel(canvas, {i * 1.f, 0}, {i * 1.f, 0}, {i ? -130.f : 30.f, 80}, {i ? -30.f : 130.f, 180},
                           disc, Color(1, 0.55f, 0.3f));
    ui.label(b, {0, 0}, {1, 1}, i ? "NO ADS" : "SHOP", 24);
  }
}

// Frames of the showcase (with the UI when asked) until the benchmark has enough.
void renderFrames(benchmark::State& state, bool withUi) {
  World world;
  registerRender(world, /*headless=*/false, 450, 800);
  auto* rs = RenderSystem::of(world);
  if (!rs || !rs->window()) {
    state.SkipWithError("no GL context (run under xvfb-run -a)");
    return;
  }
  if (withUi) {
    registerInput(world).setScreenSize(rs->screenSize());
    registerUiToolkit(world);
    buildGameUi(world);
  }
  Showcase s = buildShowcase(world, 16);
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
  if (const char* path = std::getenv("KM_BENCH_SCREENSHOT"))
    rs->captureScreenshot(std::string(path) + (withUi ? "-ui.png" : ".png"));
}

void BM_RenderShowcase(benchmark::State& state) { renderFrames(state, false); }
BENCHMARK(BM_RenderShowcase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The target case: the game scene with its UI.
void BM_RenderShowcaseWithUi(benchmark::State& state) { renderFrames(state, true); }
BENCHMARK(BM_RenderShowcaseWithUi)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
