// Frames in a real window, drawn by the GL device and shown: level 8 in play next to a bare
// window that only clears and swaps, at the same size (450 x 800) and with no pacing (vsync
// off, no sleeping), so that what the renderer in use costs a frame of ours is plain. Each
// iteration is one whole frame: stepped, drawn, swapped, the window's events taken. Times are
// real time (a software renderer draws on its own threads). Needs a display: run under
// xvfb-run for the software renderer; without one they are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/render/gl_api.h"
#include "engine/render/gl_device.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"
#include "level_in_play.h"

namespace {

using namespace engine;
constexpr int kWidth = 450, kHeight = 800;

bool displayPresent() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

void takeEvents(Window& w) {
  WindowEvent e;
  while (w.poll(e)) {
  }
}

void BM_WindowBare(benchmark::State& state) {
  if (!displayPresent()) return state.SkipWithError("no display (run under xvfb-run)");
  LogCapture quiet;
  std::string error;
  auto window = Window::open("bare", kWidth, kHeight, error);
  if (!window) return state.SkipWithError(error.c_str());
  window->setVSync(false);
  Vec2 size = window->drawableSize();
  auto frame = [&] {
    glViewport(0, 0, GLsizei(size.x), GLsizei(size.y));
    glClearColor(0.4f, 0.6f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window->swap();
    takeEvents(*window);
  };
  for (int i = 0; i < 60; ++i) frame();
  for (auto _ : state) frame();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// `tier`: forced through the environment, as --quality does; null: the renderer's own.
void windowLevelFrames(benchmark::State& state, const char* tier) {
  if (!displayPresent()) return state.SkipWithError("no display (run under xvfb-run)");
  LogCapture quiet;
  if (tier) setenv("KM_RENDER_QUALITY", tier, 1);
  auto run = std::make_unique<bench::LevelInPlay>(0, /*headless=*/false, kWidth, kHeight);
  if (tier) unsetenv("KM_RENDER_QUALITY");
  if (!run->error().empty()) return state.SkipWithError(run->error().c_str());
  RenderSystem* rs = RenderSystem::of(run->world());
  Window* window = rs ? rs->window() : nullptr;
  if (!window) return state.SkipWithError("no window opened");
  window->setVSync(false);
  auto frame = [&] {
    run->step();
    window->swap();
    takeEvents(*window);
  };
  for (int i = 0; i < 120; ++i) frame();  // the renderer's shader variants made
  for (auto _ : state) frame();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["lowTier"] = rs->device().quality() == RenderQuality::low ? 1 : 0;
}

void BM_WindowLevelFrame(benchmark::State& state) { windowLevelFrames(state, nullptr); }
BENCHMARK(BM_WindowLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowLevelFrameHighTier(benchmark::State& state) { windowLevelFrames(state, "high"); }
BENCHMARK(BM_WindowLevelFrameHighTier)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
