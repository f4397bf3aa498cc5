// Input: the primary pointer (left mouse button or first touch), keys and typed text, the
// screen size and safe area. The window loop feeds what the platform reports; tests and the
// autoplay bot feed the same calls (injection), so a drag from a test is a drag as a player
// makes it. What is fed between two frames takes effect when the next frame begins.
#pragma once

#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/world.h"

namespace engine {

// Keys the engine names; others arrive as their SDL key code.
enum class Key { escape = 27, enter = 13, backspace = 8, f3 = 0x4000'003C, f12 = 0x4000'0045, left = 0x4000'0050,
                 right = 0x4000'004F, up = 0x4000'0052, down = 0x4000'0051 };

struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, origin bottom-left
};

class Input : public System {
 public:
  // ---- queries (stable for the whole frame)
  bool pointerPressed() const { return pressed_; }    // went down this frame
  bool pointerHeld() const { return held_; }          // is down
  bool pointerReleased() const { return released_; }  // went up this frame
  Vec2 pointerPosition() const { return position_; }  // pixels from the bottom-left corner
  Vec2 pointerDelta() const { return delta_; }        // movement since the last frame
  bool keyPressed(int key) const;                     // went down this frame (repeats count)
  bool keyHeld(int key) const;
  bool keyHeld(Key k) const { return keyHeld(int(k)); }
  bool keyPressed(Key k) const { return keyPressed(int(k)); }
  const std::string& textTyped() const { return text_; }  // UTF-8 typed this frame
  Vec2 screenSize() const { return screen_; }
  ScreenRect safeArea() const;  // the whole screen unless set otherwise

  // ---- feeding (window loop, tests, autoplay). Positions in pixels from the bottom-left.
  void setScreenSize(Vec2 pixels) { screen_ = pixels; }
  void setSafeArea(ScreenRect area) { safeArea_ = area; hasSafeArea_ = true; }
  void feedPointerDown(Vec2 position);
  void feedPointerMove(Vec2 position);
  void feedPointerUp(Vec2 position);
  void feedKeyDown(int key);
  void feedKeyUp(int key);
  void feedText(const std::string& utf8);

  // Drops anything held or pending (the window lost focus, a test starts afresh).
  void reset();

  // Applies what was fed since the last frame; the world calls it first in every frame.
  void beginFrame() override;

 private:
  struct PendingEvent {
    enum Kind { down, move, up, keyDown, keyUp, typed } kind;
    Vec2 position{0};
    int key = 0;
    std::string text;
  };
  std::vector<PendingEvent> pending_;
  bool pressed_ = false, held_ = false, released_ = false;
  Vec2 position_{0}, delta_{0};
  std::vector<int> keysDown_, keysPressed_;
  std::string text_;
  Vec2 screen_{450, 800};
  ScreenRect safeArea_;
  bool hasSafeArea_ = false;
};

// Adds the input system to the world (once; later calls return the same one). Register it
// before every other system: it must step first in beginFrame.
Input& registerInput(World& world);

}  // namespace engine
