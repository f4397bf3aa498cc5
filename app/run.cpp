// Builds the world and runs the chosen loop.
#include "app/run.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/autoplay.h"
#include "app/setup/game_setup.h"
#include "app/window_loop.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/services/data_folder.h"
#include "framework/print_save.h"

namespace app {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

int runHeadless(engine::World& world, const CommandLine& cl, AutoplayBot* bot) {
  using Clock = std::chrono::steady_clock;
  const float fixedFrame = 1.f / 60.f;
  auto last = Clock::now();
  for (long frame = 0; cl.frames < 0 || frame < cl.frames; ++frame) {
    if (gInterrupted || world.quitRequested()) break;
    float dt = fixedFrame;
    if (cl.realtime) {
      // Pace to the target frame rate and advance by the real time that passed.
      int fps = world.targetFrameRate > 0 ? world.targetFrameRate : 60;
      auto next = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
      std::this_thread::sleep_until(next);
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    if (bot) bot->beforeFrame();
    world.step(dt);
  }
  if (gInterrupted) engine::Log::info("interrupted: stopping");
  return 0;
}

}  // namespace

int run(const CommandLine& cl) {
  GameOptions options;
  options.headless = cl.headless;
  options.realtime = cl.realtime;
  options.dataDir = cl.dataDir.empty() ? engine::services::defaultDataFolder() : cl.dataDir;
  options.assetsDir = cl.assetsDir.empty() ? defaultAssetsDir() : cl.assetsDir;
  options.seed = cl.seed;
  options.width = cl.width;
  options.height = cl.height;
  if (cl.printSave) return StandardAssets::printSave(options.dataDir, options.assetsDir);

  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "knotmerge: cannot create the data folder %s: %s\n", options.dataDir.c_str(),
                 ec.message().c_str());
    return 1;
  }

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  engine::World world(engine::WorldConfig{options.assetsDir, options.seed});
  setUpGame(world, options);
  world.loadSceneNow(0);

  std::unique_ptr<AutoplayBot> bot;
  if (cl.autoplay) bot = std::make_unique<AutoplayBot>(world, cl.levels);

  if (cl.headless) return runHeadless(world, cl, bot.get());
  WindowRunOptions wr;
  wr.frames = cl.frames;
  wr.screenshot = cl.screenshot;
  if (bot) wr.beforeFrame = [&bot] { bot->beforeFrame(); };
  return runWindowed(world, options, wr);
}

}  // namespace app
