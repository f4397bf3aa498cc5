// The frame loop, one frame per call. Whoever drives the game asks for a frame and gets control
// back once it is stepped and shown: the desktop loops below, a browser's animation frame
// (emscripten_set_main_loop calling frame() with the time since the last call), a phone's
// display link. Headless runs use the same call.
#pragma once

#include <memory>
#include <string>

#include "app/host.h"
#include "engine/core/frame_stats.h"
#include "engine/core/world.h"
#include "engine/render/render_device.h"

namespace engine {
class Window;
class RenderSystem;
class Input;
}  // namespace engine

namespace km {

class FrameLoop {
 public:
  // `frames`: stop after this many frames (-1: no limit). `bot` (may be null) acts before each
  // frame. With a window, its events go to the input system first and each frame is shown; F12
  // writes a screenshot into `dataDir`, and F3 shows or hides the figures of the last 120 frames
  // (as --stats prints them at exit) live in the top-left corner.
  FrameLoop(engine::World& world, std::int64_t frames, Bot* bot, std::string dataDir);

  // Takes the window's events, steps one frame that lasted `seconds` of real time and shows it.
  // Returns false when the run is over (quit asked, interrupted, the frames done); nothing is
  // stepped by a call that finds it over.
  bool frame(float seconds);

  bool over() const;
  std::int64_t framesDone() const { return framesDone_; }
  engine::World& world() const { return world_; }
  engine::Window* window() const { return window_; }
  engine::RenderSystem* render() const { return render_; }
  // Every frame so far: its length (from the start of the previous call), the time stepping and
  // the time rendering (the render systems and showing the frame).
  const engine::FrameStats& stats() const { return stats_; }

 private:
  void takeWindowEvents();
  void fitScreen();
  // What the F3 overlay draws from; shared with the overlay the render system keeps.
  struct LiveStats {
    bool shown = false;
    engine::FrameStats recent{120};
    engine::UiBatch batch;
  };
  std::shared_ptr<LiveStats> live_ = std::make_shared<LiveStats>();

  engine::World& world_;
  std::int64_t frames_;
  Bot* bot_;
  std::string dataDir_;
  engine::RenderSystem* render_ = nullptr;
  engine::Window* window_ = nullptr;
  engine::Input* input_ = nullptr;
  std::int64_t framesDone_ = 0;
  int vsync_ = -1;
  engine::FrameStats stats_;
  double lastFrameStart_ = -1;
};

// Installs SIGINT and SIGTERM handlers that end every frame loop at its next frame.
void stopOnSignals();

// Desktop drivers. Headless: frames of a fixed 1/60 s, or with `realtime` paced to the world's
// target frame rate and lasting the real time that passed. Windowed: paced to the target frame
// rate in real time (or, with `fixedStep`, advancing 1/60 s a frame, so a frame count names a
// moment); writes the last frame to `screenshot` when it is not empty (`program` names the game
// in the message when no window opened). Both return the process exit code.
int runHeadless(FrameLoop& loop, bool realtime);
int runWindowed(FrameLoop& loop, const std::string& screenshot, const std::string& program, bool fixedStep = false);

// The browser driver (WebAssembly builds): the world, the bot and the loop move into the page,
// whose animation frames then step one frame each; returns at once.
struct BrowserRun {
  std::unique_ptr<engine::World> world;
  std::unique_ptr<Bot> bot;
  std::unique_ptr<FrameLoop> loop;
  bool printStats = false;  // the frame statistics on the console when the run is over
};
int runInBrowser(std::unique_ptr<BrowserRun> run);

}  // namespace km
