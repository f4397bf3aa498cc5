// The window loop: feeds the window's events to the input system, steps the world in real
// time at the frame rate it asks for, and shows each frame.
#include "app/window_loop.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"

namespace app {

namespace {

// "<data>/screenshot-YYYYMMDD-HHMMSS.png", with a number added when that name is taken.
std::string screenshotName(const std::string& dataDir) {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string base = dataDir + "/screenshot-" + stamp;
  std::string path = base + ".png";
  for (int i = 2; std::filesystem::exists(path); ++i) path = base + "-" + std::to_string(i) + ".png";
  return path;
}

}  // namespace

int runWindowed(engine::World& world, const GameOptions& options, const WindowRunOptions& run) {
  auto* rs = engine::RenderSystem::of(world);
  if (!rs || !rs->window()) {
    std::fprintf(stderr, "knotmerge: no window or GL context could be opened (see the log above)\n");
    return 1;
  }
  engine::Window& window = *rs->window();
  auto* input = world.system<engine::Input>();
  auto resized = [&] {
    engine::Vec2 size = window.drawableSize();
    rs->setScreenSize(size);
    if (input) input->setScreenSize(size);
  };
  resized();

  int vsync = -1;
  double last = engine::Window::seconds();
  for (long frame = 0; run.frames < 0 || frame < run.frames; ++frame) {
    engine::WindowEvent e;
    while (window.poll(e)) {
      switch (e.kind) {
        case engine::WindowEvent::quit:
          world.requestQuit();
          break;
        case engine::WindowEvent::resized:
          resized();
          break;
        case engine::WindowEvent::pointerDown:
          if (input) input->feedPointerDown(e.position);
          break;
        case engine::WindowEvent::pointerMove:
          if (input) input->feedPointerMove(e.position);
          break;
        case engine::WindowEvent::pointerUp:
          if (input) input->feedPointerUp(e.position);
          break;
        case engine::WindowEvent::keyDown:
          if (e.key == int(engine::Key::escape)) world.requestQuit();
          if (e.key == int(engine::Key::f12)) rs->requestScreenshot(screenshotName(options.dataDir));
          if (input) input->feedKeyDown(e.key);
          break;
        case engine::WindowEvent::keyUp:
          if (input) input->feedKeyUp(e.key);
          break;
        case engine::WindowEvent::textInput:
          if (input) input->feedText(e.text);
          break;
        case engine::WindowEvent::none:
          break;
      }
    }
    if (world.quitRequested()) break;
    if (world.vSyncCount != vsync) {
      vsync = world.vSyncCount;
      window.setVSync(vsync > 0);
    }

    // Pace to the target frame rate; the world advances by the real time that passed.
    if (world.targetFrameRate > 0) {
      double next = last + 1.0 / world.targetFrameRate;
      double wait = next - engine::Window::seconds();
      if (wait > 0.002) engine::Window::sleep(wait - 0.001);
      while (engine::Window::seconds() < next) {
      }
    }
    double now = engine::Window::seconds();
    float dt = frame == 0 ? 1.f / 60.f : float(now - last);
    last = now;
    if (run.beforeFrame) run.beforeFrame();
    world.step(dt);
    window.swap();
  }

  int code = 0;
  if (!run.screenshot.empty()) {
    // The final state drawn once more, read back before it is shown.
    if (!rs->captureScreenshot(run.screenshot)) code = 1;
  }
  return code;
}

}  // namespace app
