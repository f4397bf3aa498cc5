// The browser driver: the page's animation frames call FrameLoop::frame, one frame each, with
// the real time since the last one, except while the GPU is behind. The run outlives main(),
// which returns to the browser at once; when the loop is over the animation frames stop and
// the page stays as it was.
#include "app/frame_loop.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdio>

#include "engine/core/log.h"
#include "engine/render/window.h"
#include "engine/services/data_folder.h"

namespace km {

namespace {

BrowserRun* gRun = nullptr;
double gLast = 0;

void browserFrame() {
  // While the GPU is still drawing earlier frames this animation frame is left out, so a slow
  // GPU sets the pace instead of a queue of frames that stalls the page for seconds.
  if (engine::Window* w = gRun->loop->window(); w && w->drawing()) return;
  double now = emscripten_get_now() / 1000.0;
  // The real time since the last frame (the world caps a long one, as after a tab was hidden).
  float dt = gLast == 0 ? 1.f / 60.f : float(now - gLast);
  gLast = now;
  if (!gRun->loop->frame(dt)) {
    emscripten_cancel_main_loop();
    engine::services::persistDataFolder();
    if (gRun->printStats) std::printf("%s\n", gRun->loop->stats().line().c_str());
    engine::Log::info("run over");
  }
}

}  // namespace

int runInBrowser(std::unique_ptr<BrowserRun> run) {
  gRun = run.release();  // lives as long as the page
  emscripten_set_main_loop(browserFrame, 0, false);
  return 0;
}

}  // namespace km
#endif
