// Placeholder until the GL window loop is in: reports that this build has no window mode.
#include "app/window_loop.h"

#include <cstdio>

namespace app {

int runWindowed(engine::World&, const GameOptions&, const WindowRunOptions&) {
  std::fprintf(stderr, "knotmerge: this build has no window mode yet; use --headless\n");
  return 1;
}

}  // namespace app
