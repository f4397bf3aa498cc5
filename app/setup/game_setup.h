// Wires the game together: every system, component type, asset type and scene goes into
// the world here, for the executable, the end-to-end tests and the benchmarks alike.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/world.h"

namespace app {

struct GameOptions {
  bool headless = false;
  bool realtime = false;
  std::string dataDir;    // persistent data folder (resolved: never empty here)
  std::string assetsDir;  // root of the resource store
  std::uint64_t seed = 1;
  int width = 450, height = 800;
};

// Installs every module into `world`. Call once, before the first scene is loaded.
void setUpGame(engine::World& world, const GameOptions& options);

// The asset folder next to the executable's source tree, or "assets" in the working folder.
std::string defaultAssetsDir();

}  // namespace app
