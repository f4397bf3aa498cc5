// SDL2 window, GL context and event translation.
#include "engine/render/window.h"

#include <chrono>
#include <iterator>
#include <thread>

#include <SDL.h>
#include "engine/render/gl_api.h"

#include "engine/core/log.h"
#include "engine/render/gl_device.h"

namespace engine {

namespace {

// Opens an SDL window with a GL context, translates SDL events and tells the frame loop when to
// wait. open() starts SDL's video, falling back to an offscreen driver, then tries contexts with
// and without multisampling; after that poll() and swap() work on the result until the destructor
// releases it. sdlUsers counts the windows that hold SDL's subsystems, so that the last one to go
// shuts them down. In browser builds swap() leaves a fence behind each frame, and drawing() counts
// those still pending.
int sdlUsers = 0;

// Gives back a window together with its context, or neither: if the context fails, the window is
// destroyed too, so the caller can try again with other settings. SDL takes the attributes into
// account when it creates the window and context, so they must be set beforehand.
SDL_Window* createWindow(const std::string& title, int w, int h, bool hidden, void*& context, int samples) {
  SDL_GL_ResetAttributes();
#ifdef __EMSCRIPTEN__
  // WebGL 2 is OpenGL ES 3.0.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!win) return nullptr;
  context = SDL_GL_CreateContext(win);
  if (!context) {
    SDL_DestroyWindow(win);
    return nullptr;
  }
  return win;
}

}  // namespace

std::unique_ptr<Window> Window::open(const std::string& title, int width, int height, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "window size must be positive";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");  // the first finger arrives as the mouse
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
  bool offscreen = false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    // Copied now because the second attempt replaces SDL's error text, and the message below
    // reports both.
    std::string first = SDL_GetError();
    // No display: an offscreen context still draws frames for screenshots.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      error = first + "; offscreen: " + SDL_GetError();
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
      return nullptr;
    }
    offscreen = true;
  }
  // Counted once SDL has started and before the Window exists, so the destructor has a count to
  // give back even when open() fails further down.
  ++sdlUsers;
  std::unique_ptr<Window> w(new Window);
  w->offscreen_ = offscreen;
  // Multisampling first, then without; the list lives as long as the loop.
  const int sampleCounts[] = {4, 0};
  std::size_t firstCount = 0;
#ifdef __EMSCRIPTEN__
  // A canvas keeps the attributes of its first context, so multisampling is decided before it.
  if (qualityForRenderer(glRendererName()) == RenderQuality::low) firstCount = 1;
#endif
  // Stops at the first sample count that works: 4, then 0.
  for (std::size_t k = firstCount; k < std::size(sampleCounts) && !w->window_; ++k)
    w->window_ = createWindow(title, width, height, offscreen, w->context_, sampleCounts[k]);
  if (!w->window_) {
    error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    return nullptr;  // the destructor releases SDL
  }
  // The renderer's name and the sample count below can only be read from a current context.
  SDL_GL_MakeCurrent(w->window_, w->context_);
  // A software renderer pays for every sample of every pixel: it draws without multisampling.
  w->quality_ = qualityForRenderer(glRendererName());
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  // A context's sample count is fixed when it is made, so dropping multisampling means building
  // window and context again.
  if (w->quality_ == RenderQuality::low && samples > 0) {
    SDL_GL_DeleteContext(w->context_);
    SDL_DestroyWindow(w->window_);
    // createWindow() leaves this argument alone if the window itself fails; without the reset the
    // destructor would delete the same context twice.
    w->context_ = nullptr;
    w->window_ = createWindow(title, width, height, offscreen, w->context_, 0);
    if (!w->window_) {
      error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
      return nullptr;
    }
    SDL_GL_MakeCurrent(w->window_, w->context_);
  }
  SDL_GL_SetSwapInterval(0);
  if (offscreen) Log::info("no display: drawing into an offscreen context");
  return w;
}

namespace {
// Frames the GPU may still be drawing before the next one waits: two keep it busy while the
// next frame is made, without building a queue.
[[maybe_unused]] constexpr std::size_t kFramesAhead = 2;  // used by the browser build only
}  // namespace

Window::~Window() {
#ifdef __EMSCRIPTEN__
  // The fences belong to the context, so they go before it does.
  for (void* f : shownFences_) glDeleteSync(static_cast<GLsync>(f));
#endif
  // Either pointer may be null here, when open() gave up halfway.
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  if (--sdlUsers == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Vec2 Window::drawableSize() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
  return {float(w), float(h)};
}

Vec2 Window::windowSize() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {float(w), float(h)};
}

// Skips events that have no translation and keeps reading, so false means that SDL's queue is
// empty, not that the last event was of no interest.
bool Window::poll(WindowEvent& out) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Clears what an earlier event left in the caller's object, such as its text or key.
    out = WindowEvent{};
    Vec2 win = windowSize(), draw = drawableSize();
    Vec2 scale(win.x > 0 ? draw.x / win.x : 1.f, win.y > 0 ? draw.y / win.y : 1.f);
    // SDL counts y down from the top in window points. With an 800 x 600 window and a 1600 x 1200
    // drawable, (100, 50) becomes (200, 1200 - 100) = (200, 1100).
    auto toPixels = [&](int x, int y) { return Vec2(float(x) * scale.x, draw.y - float(y) * scale.y); };
    switch (e.type) {
      case SDL_QUIT:
        out.kind = WindowEvent::quit;
        return true;
      case SDL_WINDOWEVENT:
        // SDL can send both of these for one resize, so a caller may get resized twice with the
        // same size.
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
          out.kind = WindowEvent::resized;
          out.position = draw;
          return true;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          out.kind = WindowEvent::quit;
          return true;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        mouseDown_ = true;
        SDL_CaptureMouse(SDL_TRUE);  // a drag that leaves the window still ends in it
        out.kind = WindowEvent::pointerDown;
        out.position = toPixels(e.button.x, e.button.y);
        return true;
      case SDL_MOUSEBUTTONUP:
        // A release without a press seen here is dropped, so each pointerUp has a pointerDown
        // before it.
        if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
        mouseDown_ = false;
        SDL_CaptureMouse(SDL_FALSE);
        out.kind = WindowEvent::pointerUp;
        out.position = toPixels(e.button.x, e.button.y);
        return true;
      case SDL_MOUSEMOTION:
        out.kind = WindowEvent::pointerMove;
        out.position = toPixels(e.motion.x, e.motion.y);
        return true;
      case SDL_KEYDOWN:
        // A held key gives one keyDown; the repeats that SDL generates are skipped.
        if (e.key.repeat) break;
        out.kind = WindowEvent::keyDown;
        out.key = int(e.key.keysym.sym);
        return true;
      case SDL_KEYUP:
        out.kind = WindowEvent::keyUp;
        out.key = int(e.key.keysym.sym);
        return true;
      case SDL_TEXTINPUT:
        out.kind = WindowEvent::textInput;
        out.text = e.text.text;
        return true;
      default:
        break;
    }
  }
  return false;
}

void Window::swap() {
  SDL_GL_SwapWindow(window_);
#ifdef __EMSCRIPTEN__
  // The fence passes once the GPU has finished the commands issued before it; a failed fence is
  // null and is not stored.
  if (GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) shownFences_.push_back(f);
#endif
}

bool Window::drawing() {
#ifdef __EMSCRIPTEN__
  while (!shownFences_.empty()) {
    auto f = static_cast<GLsync>(shownFences_.front());
    // A timeout of 0 asks without blocking. Fences pass in the order they were made, so the first
    // one still pending ends the search.
    GLenum state = glClientWaitSync(f, 0, 0);
    if (state == GL_TIMEOUT_EXPIRED) break;
    glDeleteSync(f);  // passed (or failed: nothing to wait for)
    shownFences_.erase(shownFences_.begin());
  }
  return shownFences_.size() >= kFramesAhead;
#else
  return false;
#endif
}

void Window::setVSync(bool on) { SDL_GL_SetSwapInterval(on ? 1 : 0); }

double Window::seconds() {
  // The counter starts at an arbitrary moment, so only differences between two readings mean
  // anything.
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

void Window::sleep(double s) {
  // Finer than SDL_Delay's whole milliseconds, so that pacing can sleep instead of spinning.
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

}  // namespace engine
