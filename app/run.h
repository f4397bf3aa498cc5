// Runs the game as the command line asks: headless or in a window.
#pragma once

#include "app/options.h"

namespace app {

int run(const CommandLine& cl);

}  // namespace app
