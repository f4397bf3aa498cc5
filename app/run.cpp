// The host: parses the command line, builds the world from the game and runs the chosen loop.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/frame_loop.h"
#include "app/host.h"
#include "app/options.h"
#include "engine/services/data_folder.h"

namespace km {

namespace {

int refuse(const Game& game, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n%s", game.program.c_str(), error.c_str(), usageLine(game.program).c_str());
  return 2;
}

}  // namespace

int run(int argc, char** argv, const Game& game) {
  CommandLine cl;
  std::string error;
  if (!parseCommandLine(argc, argv, cl, error)) return refuse(game, error);
  if (cl.help) {
    std::fputs(helpText(game).c_str(), stdout);
    return 0;
  }
  if (cl.autoplay && !game.makeBot) return refuse(game, "--autoplay: this game has no autoplay bot");
  if (cl.printSave && !game.printSave) return refuse(game, "--print-save: this game keeps no save record");

  GameOptions options;
  options.headless = cl.headless;
  options.realtime = cl.realtime;
  options.dataDir = cl.dataDir.empty() ? engine::services::defaultDataFolder(game.dataFolder) : cl.dataDir;
  options.assetsDir = cl.assetsDir.empty() ? game.assetsDir : cl.assetsDir;
  options.seed = cl.seed;
  options.width = cl.width;
  options.height = cl.height;
  options.title = game.title;
  options.developer = cl.developer;
  if (cl.printSave) return game.printSave(options);

  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot create the data folder %s: %s\n", game.program.c_str(), options.dataDir.c_str(),
                 ec.message().c_str());
    return 1;
  }

  auto world = std::make_unique<engine::World>(engine::WorldConfig{options.assetsDir, options.seed});
  game.setUp(*world, options);
  stopOnSignals();
  world->loadSceneNow(game.firstScene);

  std::unique_ptr<Bot> bot;
  if (cl.autoplay) bot = game.makeBot(*world, cl.levels);

  auto loop = std::make_unique<FrameLoop>(*world, cl.frames, bot.get(), options.dataDir);
#ifdef __EMSCRIPTEN__
  if (!cl.headless) return runInBrowser(std::make_unique<BrowserRun>(BrowserRun{std::move(world), std::move(bot), std::move(loop)}));
#endif
  int code = cl.headless ? runHeadless(*loop, cl.realtime) : runWindowed(*loop, cl.screenshot, game.program);
  if (code == 0 && bot) code = bot->exitCode();
  return code;
}

}  // namespace km
