// The host: parses the command line, builds the world from the game and runs the chosen loop.
#include <cstdio>
#include <cstdlib>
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

// What is wrong with the asset folder, or nothing: a game cannot run from a missing or empty one.
std::string assetsProblem(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return "the asset folder " + dir + " is missing";
  if (std::filesystem::directory_iterator(dir, ec) == std::filesystem::directory_iterator())
    return "the asset folder " + dir + " is empty" + (ec ? " or unreadable: " + ec.message() : std::string());
  return {};
}

// Whether a window can be shown. Without a display SDL may still open one off screen, and the
// game would run where nobody sees it. An explicit SDL_VIDEODRIVER is trusted.
bool displayPresent() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
#else
  return true;
#endif
}

// The exit code once the game has said what went wrong in the run, if anything.
int withRunProblem(const Game& game, int code) {
  if (std::string problem = game.runProblem ? game.runProblem() : ""; !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", game.program.c_str(), problem.c_str());
    if (code == 0) code = 1;
  }
  return code;
}

// Headless frames of the random finger; stops at the first broken invariant.
int runMonkey(engine::World& world, const Game& game, std::int64_t frames, std::uint64_t seed, const std::string& dataDir) {
  std::unique_ptr<Monkey> monkey = game.makeMonkey(world, seed);
  FrameLoop loop(world, frames, monkey.get(), dataDir);
  while (!loop.over()) {
    loop.frame(1.f / 60.f);
    std::string broken = monkey->brokenInvariant();
    if (!broken.empty()) {
      std::fprintf(stderr, "%s: --monkey: frame %lld: %s\n", game.program.c_str(), (long long)loop.framesDone(), broken.c_str());
      return 1;
    }
  }
  std::printf("%s: --monkey: %lld frames, %s; every invariant held\n", game.program.c_str(), (long long)loop.framesDone(),
              monkey->summary().c_str());
  return 0;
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
  if (cl.monkey > 0 && !game.makeMonkey) return refuse(game, "--monkey: this game has no random finger");
  if (cl.monkey > 0 && (cl.autoplay || cl.frames >= 0 || !cl.screenshot.empty()))
    return refuse(game, "--monkey runs on its own: without --autoplay, --frames and --screenshot");

  // The render tier is read where the GL context is made; the flag speaks for the environment.
  if (!cl.quality.empty()) setenv("KM_RENDER_QUALITY", cl.quality.c_str(), 1);

  GameOptions options;
  options.headless = cl.headless || cl.monkey > 0;
  options.realtime = cl.realtime;
  options.dataDir = cl.dataDir.empty() ? engine::services::defaultDataFolder(game.dataFolder) : cl.dataDir;
  options.assetsDir = cl.assetsDir.empty() ? game.assetsDir : cl.assetsDir;
  options.seed = cl.seed;
  options.width = cl.width;
  options.height = cl.height;
  options.title = game.title;
  options.developer = cl.developer;
  // A game with no asset folder of its own (none named) runs without one.
  if (std::string problem = options.assetsDir.empty() ? "" : assetsProblem(options.assetsDir); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", game.program.c_str(), problem.c_str());
    return 1;
  }
  if (cl.printSave) return game.printSave(options);
  if (!options.headless && !displayPresent()) {
    std::fprintf(stderr, "%s: no display to open a window on (DISPLAY is not set); run with --headless, "
                 "or in a virtual display: xvfb-run -a %s ...\n", game.program.c_str(), game.program.c_str());
    return 1;
  }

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

  if (cl.monkey > 0) return withRunProblem(game, runMonkey(*world, game, cl.monkey, cl.seed, options.dataDir));

  std::unique_ptr<Bot> bot;
  if (cl.autoplay) bot = game.makeBot(*world, cl.levels);
  if (!cl.stopAt.empty() && !bot->stopAt(cl.stopAt))
    return refuse(game, "--stop-at: no moment \"" + cl.stopAt + "\"" +
                            (game.moments.empty() ? std::string() : " (there are: " + game.moments + ")"));

  auto loop = std::make_unique<FrameLoop>(*world, cl.frames, bot.get(), options.dataDir);
#ifdef __EMSCRIPTEN__
  if (!cl.headless) return runInBrowser(std::make_unique<BrowserRun>(BrowserRun{std::move(world), std::move(bot), std::move(loop), cl.stats}));
#endif
  int code = cl.headless ? runHeadless(*loop, cl.realtime) : runWindowed(*loop, cl.screenshot, game.program, cl.fixedStep);
  if (code == 0 && bot) code = bot->exitCode();
  if (code == 0 && !cl.stopAt.empty() && !bot->stoppedAtMoment()) {
    std::fprintf(stderr, "%s: --stop-at: the run ended before the moment \"%s\"\n", game.program.c_str(), cl.stopAt.c_str());
    code = 1;
  }
  code = withRunProblem(game, code);
  if (cl.stats) std::printf("%s\n", loop->stats().line().c_str());
  return code;
}

}  // namespace km
