// The game window: an SDL2 window with an OpenGL 3.3 core context (or an offscreen context
// when there is no display), its events translated into the engine's terms.
//
// Event positions are drawable pixels with the origin at the bottom-left corner, so they match
// the screen size on high-density displays, where the drawable is larger than the window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/gl_device.h"

struct SDL_Window;

namespace engine {

struct WindowEvent {
  enum Kind { none, quit, pointerDown, pointerMove, pointerUp, keyDown, keyUp, textInput, resized };
  Kind kind = none;
  Vec2 position{0};  // pointer events
  int key = 0;       // key events: the SDL key code (engine::Key names some)
  std::string text;  // textInput events, UTF-8
};

class Window {
 public:
  // A resizable window of `width` x `height` points with a current GL context. Where no window
  // can be opened (no display) an offscreen context of that many pixels is made instead. On
  // failure returns nothing and says why in `error`.
  static std::unique_ptr<Window> open(const std::string& title, int width, int height,
                                      std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool offscreen() const { return offscreen_; }
  // The quality tier of the context's renderer (low: software, drawn without multisampling).
  RenderQuality quality() const { return quality_; }
  Vec2 drawableSize() const;
  Vec2 windowSize() const;
  // Next pending event; false when there is none.
  bool poll(WindowEvent& event);
  void swap();
  // Whether the GPU is still busy with the frames shown so far, so many that a new one should
  // wait. A browser takes frames without waiting for the GPU to draw them (its swap returns at
  // once), and a software rasteriser falls behind by seconds; its driver skips an animation
  // frame while this holds. False where swap() itself waits.
  bool drawing();
  void setVSync(bool on);

  static double seconds();  // monotonic clock
  static void sleep(double seconds);

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool offscreen_ = false;
  RenderQuality quality_ = RenderQuality::high;
  bool mouseDown_ = false;
  std::vector<void*> shownFences_;  // GL sync objects, oldest first (browser builds)
};

}  // namespace engine
