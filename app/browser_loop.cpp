// The browser driver: the page's animation frames call FrameLoop::frame, one frame each, with
// the real time since the last one, except while the GPU is behind. The run outlives main(),
// which returns to the browser at once; when the loop is over the animation frames stop and
// the page stays as it was.
//
// The page's own test aims through km_screen_points (below): where the objects of a name are on
// the canvas, read from the world; it moves nothing.
#include "app/frame_loop.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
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

void collectNamed(engine::SceneObject& o, const std::string& name, std::vector<engine::SceneObject*>& out) {
  if (!o.activeInHierarchy()) return;
  if (o.name() == name) out.push_back(&o);
  for (engine::Transform* c : o.transform().children()) collectNamed(c->object(), name, out);
}

}  // namespace

// The canvas pixels (from its top-left corner) of every active object called `name` that lies in
// front of the main camera, as "x,y" pairs joined by ';'; empty when there is none or no run.
// The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* km_screen_points(const char* name) {
  static std::string text;
  text.clear();
  engine::Camera* cam = gRun ? engine::Camera::main(*gRun->world) : nullptr;
  if (!cam || !name) return text.c_str();
  std::vector<engine::SceneObject*> found;
  for (engine::SceneObject* root : gRun->world->rootObjects()) collectNamed(*root, name, found);
  float height = cam->pixelSize().y;
  char pair[64];
  for (engine::SceneObject* o : found) {
    engine::Vec3 p = cam->worldToScreenPoint(o->transform().position());
    if (p.z <= 0) continue;  // behind the camera
    std::snprintf(pair, sizeof pair, "%s%.1f,%.1f", text.empty() ? "" : ";", double(p.x), double(height - p.y));
    text += pair;
  }
  return text.c_str();
}

int runInBrowser(std::unique_ptr<BrowserRun> run) {
  gRun = run.release();  // lives as long as the page
  emscripten_set_main_loop(browserFrame, 0, false);
  return 0;
}

}  // namespace km
#endif
