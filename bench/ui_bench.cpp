// The cost of the UI per frame on a game-screen-sized interface (about 40 elements, 10 of
// them texts with outlines and shadows): layout with pointer routing as the frame begins, and
// layout plus building the frame's batch as it is drawn.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/null_device.h"
#include "bench/ui_builder.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"

namespace {

using namespace engine;

// Builds one game screen in a fresh world and times two parts of its UI frame. The constructor
// registers the toolkit before it asks for the UI system or adds UI components, sets the screen
// size, fills the canvas through the builder and steps the world once, so the timed loops start on
// a screen already laid out. One benchmark feeds a pointer and begins input and UI frames; the
// other builds batches against a null device.
struct GameScreen {
  // Stays above input and build: members are initialised in declaration order, and both are made
  // from it.
  World world;
  Input& input = registerInput(world);
  UiSystem* ui = nullptr;
  benchui::UiBuilder build{world};

  GameScreen() {
    registerUiToolkit(world);
    ui = UiSystem::of(world);
    input.setScreenSize({1080, 1920});
    SceneObject& canvas = build.canvas();
    auto rounded = Sprite::roundedRect(24);
    auto disc = Sprite::circle(96);

    // Top bar: level label, coin counter with icon, settings button.
    SceneObject& bar = build.panel(canvas, {0, 1}, {1, 1}, {0, -140}, {0, 0}, nullptr);
    build.label(bar, {0.3f, 0}, {0.7f, 1}, "LEVEL 12", 48);
    SceneObject& coins = build.panel(bar, {1, 0.5f}, {1, 0.5f}, {-260, -40}, {-120, 40}, rounded);
    build.panel(coins, {0, 0.5f}, {0, 0.5f}, {8, -28}, {64, 28}, disc);
    build.label(coins, {0.4f, 0}, {1, 1}, "1250", 36);
    SceneObject& settings = build.panel(bar, {0, 0.5f}, {0, 0.5f}, {20, -45}, {110, 45}, rounded);
    settings.addComponent<Button>();
    build.panel(settings, {0.2f, 0.2f}, {0.8f, 0.8f}, {0, 0}, {0, 0}, nullptr);

    // Progress bar of merge stages.
    SceneObject& progress = build.panel(canvas, {0.1f, 1}, {0.9f, 1}, {0, -200}, {0, -160}, rounded);
    Image& fill = *build.panel(progress, {0, 0}, {1, 1}, {4, 4}, {-4, -4}, rounded).getComponent<Image>();
    // Set after panel(), which picks sliced for a sprite with a border; the later assignment wins.
    fill.type = ImageType::filled;
    fill.setFillAmount(0.6f);
    // Anchors at i / 5 put the six discs at 0, 0.2 and so on up to 1 of the bar's width. The
    // divisor is a float because integer division would leave the first five at 0.
    for (int i = 0; i < 6; ++i)
      build.panel(progress, {i / 5.f, 0.5f}, {i / 5.f, 0.5f}, {-18, -18}, {18, 18}, disc);

    // Aim marker, tutorial hint, praise word.
    SceneObject& marker = build.panel(canvas, {0.5f, 0.6f}, {0.5f, 0.6f}, {-40, -40}, {40, 40}, disc);
    marker.getComponent<Image>()->raycastTarget = false;
    for (int i = 0; i < 4; ++i) build.panel(marker, {0.5f, 0.5f}, {0.5f, 0.5f}, {-4, -4 + i * 10.f}, {4, 4 + i * 10.f}, nullptr);
    SceneObject& hint = build.panel(canvas, {0.1f, 0.25f}, {0.9f, 0.35f}, {0, 0}, {0, 0}, rounded);
    hint.addComponent<CanvasGroup>().alpha = 0.9f;
    build.label(hint, {0, 0}, {1, 1}, "DRAG TO AIM, RELEASE TO SHOOT", 40).resizeTextForBestFit = true;
    build.label(canvas, {0, 0.7f}, {1, 0.8f}, "WONDERFUL!", 72);

    // Bottom: play button, two round buttons, a hidden win panel's worth of cards.
    SceneObject& play = build.panel(canvas, {0.2f, 0}, {0.8f, 0}, {0, 80}, {0, 200}, rounded);
    play.addComponent<Button>();
    build.label(play, {0, 0}, {1, 1}, "PLAY", 64);
    for (int i = 0; i < 2; ++i) {
      // Both are 100 units wide and 30 from their edge: i = 0 spans 30 to 130 from the left
      // anchor, i = 1 spans -130 to -30 from the right one.
      SceneObject& b = build.panel(canvas, {i * 1.f, 0}, {i * 1.f, 0}, {i ? -130.f : 30.f, 80}, {i ? -30.f : 130.f, 180},
                             disc);
      b.addComponent<Button>();
      build.label(b, {0, 0}, {1, 1}, i ? "NO ADS" : "SHOP", 24);
    }
    SceneObject& cards = build.panel(canvas, {0, 0.4f}, {1, 0.55f}, {20, 0}, {-20, 0}, nullptr);
    for (int i = 0; i < 6; ++i) {
      SceneObject& card = build.panel(cards, {i / 6.f, 0}, {(i + 1) / 6.f, 1}, {6, 6}, {-6, -6}, rounded);
      build.panel(card, {0.15f, 0.3f}, {0.85f, 0.9f}, {0, 0}, {0, 0}, disc);
      if (i < 3) build.label(card, {0, 0}, {1, 0.3f}, "STAGE " + std::to_string(i + 1), 20);
    }
    world.step(1.f / 60);  // creation, first layout, glyphs rasterised
  }

};

void BM_UiLayoutAndPointer(benchmark::State& state) {
  GameScreen screen;
  for (auto _ : state) {
    // The position is the same in every iteration. It is fed before the input's frame begins, and
    // that comes before the UI's, which routes the pointer.
    screen.input.feedPointerMove({540, 300});
    screen.input.beginFrame();
    screen.ui->beginFrame();
    benchmark::DoNotOptimize(screen.ui->pointerOverUi());
  }
  // 35 panels and 10 labels make 45; the canvas itself is not counted.
  state.counters["elements"] = screen.build.elements;
  state.counters["texts"] = screen.build.texts;
}
BENCHMARK(BM_UiLayoutAndPointer)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UiLayoutAndBatch(benchmark::State& state) {
  GameScreen screen;
  NullRenderDevice device;
  // Built once untimed, so that work only the first batch on this device needs stays out of the
  // loop.
  screen.ui->buildBatch({1080, 1920}, &device);
  std::size_t vertices = 0, commands = 0;
  for (auto _ : state) {
    const UiBatch& b = screen.ui->buildBatch({1080, 1920}, &device);
    vertices = b.vertices.size();
    commands = b.commands.size();
    benchmark::DoNotOptimize(b.vertices.data());
  }
  // The device is declared after the screen and so destroyed before it; the textures let go of it
  // while it still exists.
  screen.ui->textures().setDevice(nullptr);
  state.counters["elements"] = screen.build.elements;
  state.counters["texts"] = screen.build.texts;
  state.counters["vertices"] = double(vertices);
  state.counters["drawCommands"] = double(commands);
}
BENCHMARK(BM_UiLayoutAndBatch)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
