// The window loop: an SDL window with an OpenGL context, stepping the world in real time.
#pragma once

#include <functional>
#include <string>

#include "app/setup/game_setup.h"
#include "engine/core/world.h"

namespace app {

struct WindowRunOptions {
  long frames = -1;        // stop after this many frames; -1: until the window closes
  std::string screenshot;  // write the last frame here as PNG when not empty
  std::function<void()> beforeFrame;  // called before every frame is stepped (the autoplay bot)
};

// Opens the window, runs until quit, returns the process exit code.
int runWindowed(engine::World& world, const GameOptions& options, const WindowRunOptions& run);

}  // namespace app
