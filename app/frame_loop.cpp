// The frame loop and its desktop drivers; see frame_loop.h.
#include "app/frame_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/debug_text.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"

namespace km {

namespace {

// Shared by all loops in the process and never cleared: once set, over() is true for each of them.
// A signal handler may touch very little, and writing a volatile sig_atomic_t is allowed, so the
// handler sets only this and the logging waits for the drivers.
volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

// "<data>/screenshot-YYYYMMDD-HHMMSS.png", with a number added when that name is taken.
std::string screenshotName(const std::string& dataDir) {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string base = dataDir + "/screenshot-" + stamp;
  std::string path = base + ".png";
  // The first file of a second has no number and the next gets "-2", then "-3", so an earlier
  // screenshot is not overwritten.
  for (int i = 2; std::filesystem::exists(path); ++i) path = base + "-" + std::to_string(i) + ".png";
  return path;
}

}  // namespace

// Replaces the default action, which would kill the process mid-frame. The drivers leave their
// loops instead, and the caller still reaches its exit code and statistics.
void stopOnSignals() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
}

FrameLoop::FrameLoop(engine::World& world, std::int64_t frames, Bot* bot, std::string dataDir)
    : world_(world), frames_(frames), bot_(bot), dataDir_(std::move(dataDir)) {
  render_ = engine::RenderSystem::of(world);
  // Null when headless. A non-null window_ therefore implies a non-null render_, which fitScreen()
  // and takeWindowEvents() rely on; input_ is checked separately.
  window_ = render_ ? render_->window() : nullptr;
  input_ = world.system<engine::Input>();
  if (window_) fitScreen();
  // The lambda holds its own reference to live_ and not `this`, because the render system keeps
  // the overlay and may outlive this loop.
  if (window_)
    render_->addOverlay([live = live_](engine::RenderDevice& device, engine::Vec2 screen) {
      if (!live->shown || live->recent.frames() == 0) return;
      live->batch.clear();
      // Grows with the screen height in half steps, never below 1: 800 pixels give 1.5, 1080 give
      // 2.025 rounded to 2, and 400 give 0.75 raised to 1.
      float scale = std::max(1.f, std::round(screen.y / 800.f * 1.5f * 2.f) / 2.f);
      engine::appendDebugText(live->batch, live->recent.line(), engine::Vec2(8, screen.y - 8), scale, screen.x - 16);
      device.drawUi(live->batch, screen);
    });
}

void FrameLoop::fitScreen() {
  engine::Vec2 size = window_->drawableSize();
  render_->setScreenSize(size);
  if (input_) input_->setScreenSize(size);
}

bool FrameLoop::over() const {
  // A negative frames_ means no limit, while 0 is over before the first frame.
  return gInterrupted || world_.quitRequested() || (frames_ >= 0 && framesDone_ >= frames_);
}

void FrameLoop::takeWindowEvents() {
  engine::WindowEvent e;
  while (window_->poll(e)) {
    switch (e.kind) {
      case engine::WindowEvent::quit:
        // Only asks: the rest of the queue is still taken, then frame() finds the run over and
        // returns before stepping.
        world_.requestQuit();
        break;
      case engine::WindowEvent::resized:
        fitScreen();
        break;
      case engine::WindowEvent::pointerDown:
        if (input_) input_->feedPointerDown(e.position);
        break;
      case engine::WindowEvent::pointerMove:
        if (input_) input_->feedPointerMove(e.position);
        break;
      case engine::WindowEvent::pointerUp:
        if (input_) input_->feedPointerUp(e.position);
        break;
      case engine::WindowEvent::keyDown:
        if (e.key == int(engine::Key::escape)) world_.requestQuit();
        if (e.key == int(engine::Key::f12)) render_->requestScreenshot(screenshotName(dataDir_));
        if (e.key == int(engine::Key::f3)) live_->shown = !live_->shown;
        // The shortcut keys above are passed on to the game as well.
        if (input_) input_->feedKeyDown(e.key);
        break;
      case engine::WindowEvent::keyUp:
        if (input_) input_->feedKeyUp(e.key);
        break;
      case engine::WindowEvent::textInput:
        if (input_) input_->feedText(e.text);
        break;
      case engine::WindowEvent::none:
        break;
    }
  }
  // vsync_ starts at -1, so a count of 0 or more reaches the window on the first call, and after
  // that only when it changes.
  if (world_.vSyncCount != vsync_) {
    vsync_ = world_.vSyncCount;
    window_->setVSync(vsync_ > 0);
  }
}

bool FrameLoop::frame(float seconds) {
  if (over()) return false;
  auto clock = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  double start = clock();
  if (window_) takeWindowEvents();
  // Checked again because the events just taken may have asked to quit.
  if (over()) return false;
  if (bot_) bot_->beforeFrame();
  double stepStart = clock();
  world_.step(seconds);
  double stepEnd = clock();
  if (window_) window_->swap();
  double end = clock();
  double render = world_.lastRenderSeconds();
  double length = end - (lastFrameStart_ >= 0 ? lastFrameStart_ : start);
  // step() includes the rendering, so that part is moved from stepping to rendering, and the swap
  // is added to it. A 10 ms step with 4 ms of rendering and a 2 ms swap counts as 6 and 6.
  stats_.addFrame(length, stepEnd - stepStart - render, render + (end - stepEnd));
  live_->recent.addFrame(length, stepEnd - stepStart - render, render + (end - stepEnd));
  lastFrameStart_ = start;
  ++framesDone_;
  // The last frame is stepped and still returns false: with a limit of 3, the third call does.
  return !over();
}

int runHeadless(FrameLoop& loop, bool realtime) {
  using Clock = std::chrono::steady_clock;
  const float fixedFrame = 1.f / 60.f;
  auto last = Clock::now();
  while (!loop.over()) {
    float dt = fixedFrame;
    if (realtime) {
      // Pace to the target frame rate and advance by the real time that passed.
      int fps = loop.world().targetFrameRate > 0 ? loop.world().targetFrameRate : 60;
      // Measured from the previous wake-up, so a late frame leaves no debt to catch up: at 60 fps,
      // a frame of 25 ms makes sleep_until return at once and dt 0.025.
      auto next = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
      std::this_thread::sleep_until(next);
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    loop.frame(dt);
  }
  if (gInterrupted) engine::Log::info("interrupted: stopping");
  return 0;
}

int runWindowed(FrameLoop& loop, const std::string& screenshot, const std::string& program, bool fixedStep) {
  engine::Window* window = loop.window();
  if (!window) {
    std::fprintf(stderr, "%s: no window or GL context could be opened (see the log above)\n", program.c_str());
    return 1;
  }
  double last = engine::Window::seconds();
  bool first = true;
  while (!loop.over()) {
    // Pace to the target frame rate by sleeping the time left (no spinning); the world
    // advances by the real time that passed.
    if (int fps = loop.world().targetFrameRate; fps > 0)
      engine::Window::sleep(last + 1.0 / fps - engine::Window::seconds());
    double now = engine::Window::seconds();
    // The first frame has no earlier one to measure, so it gets the nominal length. fixedStep
    // changes only dt; the pacing above still applies.
    float dt = first || fixedStep ? 1.f / 60.f : float(now - last);
    last = now;
    first = false;
    loop.frame(dt);
  }
  if (gInterrupted) engine::Log::info("interrupted: stopping");
  // An interrupted run still writes its screenshot and returns 0; only a failed capture makes it
  // 1.
  int code = 0;
  if (!screenshot.empty()) {
    // The final state drawn once more, read back before it is shown.
    if (!loop.render()->captureScreenshot(screenshot)) code = 1;
  }
  return code;
}

}  // namespace km
