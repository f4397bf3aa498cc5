// Knot & Merge as a game the host runs: its name, its modules, scenes and screens, its save
// record and its autoplay bot. The end-to-end tests and the benchmarks build the world through
// setUpGame exactly as the executable does.
#pragma once

#include <string>

#include "app/host.h"
#include "engine/core/world.h"

namespace knotmerge {

km::Game game();

// Installs every module into `world`. Call once, before the first scene is loaded.
void setUpGame(engine::World& world, const km::GameOptions& options);

// The asset folder of the source tree, or "assets" in the working folder.
std::string defaultAssetsDir();

}  // namespace knotmerge
