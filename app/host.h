// The host: runs a game from the command line, headless or in a window. It knows no game of its
// own; a game is a value (`km::Game`) that names itself and installs its modules, scenes and
// screens into the world, and may bring a save printer and an autoplay bot.
//
//   int main(int argc, char** argv) { return km::run(argc, argv, mygame::game()); }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/world.h"

namespace km {

// What the command line decided, resolved (the folders are never empty here).
struct GameOptions {
  bool headless = false;
  bool realtime = false;
  std::string dataDir;    // persistent data folder
  std::string assetsDir;  // root of the resource store
  std::uint64_t seed = 1;
  int width = 450, height = 800;
  std::string title;      // the window's title (the game's own)
  bool developer = false; // --developer: the game's developer tools may be reached
};

// Plays the game through the input path; the host calls it once before every frame.
class Bot {
 public:
  virtual ~Bot() = default;
  virtual void beforeFrame() = 0;
  // Non-zero when the bot found the game not doing what it should; the run's exit code then.
  virtual int exitCode() const { return 0; }
  // --stop-at: ends the run (World::requestQuit) once `moment` is on the screen, settled enough
  // to be looked at, and acts no more. False for a moment the bot does not know.
  virtual bool stopAt(const std::string& /*moment*/) { return false; }
  virtual bool stoppedAtMoment() const { return false; }
};

// --monkey: a random finger. After every frame the host asks it for the first of the game's
// invariants that no longer holds.
class Monkey : public Bot {
 public:
  virtual std::string brokenInvariant() = 0;  // empty while every invariant holds
  virtual std::string summary() const = 0;    // one line on what the soak did
};

struct Game {
  std::string program;     // the executable's name, in messages and the usage line
  std::string title;       // the window's title
  std::string about;       // one line under the usage line of --help
  std::string dataFolder;  // the name of the platform's per-user data folder
  std::string assetsDir;   // the default asset folder (--assets overrides it)
  int firstScene = 0;      // the build index loaded at start-up
  // Installs every system, component type, asset type and scene into the world; called once,
  // before the first scene is loaded.
  std::function<void(engine::World&, const GameOptions&)> setUp;
  // --print-save: prints the save record of the data folder; returns the exit code. Without
  // it the flag is refused.
  std::function<int(const GameOptions&)> printSave;
  std::string printSaveHelp = "print the save record and exit";
  // --autoplay: a bot that stops the run (World::requestQuit) after `levelsToWin` won levels,
  // or never for -1. Without it the flag is refused.
  std::function<std::unique_ptr<Bot>(engine::World&, std::int64_t levelsToWin)> makeBot;
  std::string moments;  // the moments its bot can stop at (--stop-at), for the help text: "a, b"
  // Asked when a run ends: empty when all is well, otherwise one line on what went wrong (for
  // example that the progress could not be saved); the run then exits 1 with that line.
  std::function<std::string()> runProblem;
  // --monkey N: the game's random finger, seeded. Without it the flag is refused.
  std::function<std::unique_ptr<Monkey>(engine::World&, std::uint64_t seed)> makeMonkey;
};

// Parses the command line and runs the game; returns the process exit code (2 for a bad flag).
int run(int argc, char** argv, const Game& game);

}  // namespace km
