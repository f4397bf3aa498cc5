// The host's command line: the same flags for every game.
#pragma once

#include <cstdint>
#include <string>

#include "app/host.h"

namespace km {

struct CommandLine {
  bool help = false;
  bool headless = false;
  bool realtime = false;
  bool fixedStep = false;  // with a window: a fixed 1/60 s a frame
  std::int64_t frames = -1;  // -1: no limit
  bool autoplay = false;
  std::int64_t levels = -1;  // with autoplay: stop after this many won levels; -1: no limit
  std::string stopAt;        // with autoplay: end the run at this moment of play (the bot's names)
  std::string dataDir;
  bool printSave = false;
  std::string screenshot;
  int width = 450, height = 800;
  std::string assetsDir;
  std::uint64_t seed = 1;
  bool seedGiven = false;
  bool developer = false;
  std::int64_t monkey = 0;  // --monkey: frames of the random-finger soak; 0: none
  bool stats = false;  // print the frame statistics line at exit
  std::string quality;  // --quality: "low" or "high" forces the render tier; empty: the renderer decides
};

// Fills `out`; on an unknown or malformed flag returns false with `error` naming it.
bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error);
std::string usageLine(const std::string& program);
std::string helpText(const Game& game);

}  // namespace km
