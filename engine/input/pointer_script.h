// PointerScript: a scripted gesture (press, moves, holds, release) fed to the input one frame
// at a time, exactly as a finger or mouse would deliver it. Tests play it through a world;
// the autoplay bot feeds one frame of it before each frame its loop steps.
//
//   PointerScript(input).press({100, 200}).moveTo({300, 200}, 10).release().play(world);
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/input/input.h"

namespace engine {

class PointerScript {
 public:
  // The script starts where the pointer is now.
  explicit PointerScript(Input& input) : input_(&input), cursor_(input.pointerPosition()) {}

  // Each call adds frames to the script; positions in pixels from the bottom-left corner.
  PointerScript& press(Vec2 at);                 // one frame: the pointer goes down at `at`
  PointerScript& moveTo(Vec2 to, int frames);    // `frames` frames of even steps to `to`
  PointerScript& hold(int frames);               // frames without any event
  PointerScript& release();                      // one frame: the pointer goes up where it is
  PointerScript& tap(Vec2 at) { return press(at).release(); }
  PointerScript& drag(Vec2 from, Vec2 to, int frames) { return press(from).moveTo(to, frames).release(); }

  // Feeds the next frame's events; false once the script is used up.
  bool feedNextFrame();
  bool finished() const { return next_ >= frames_.size(); }
  int framesLeft() const { return int(frames_.size() - next_); }
  // Feeds and steps the world frame by frame until the script is used up.
  void play(World& world, float frameSeconds = 1.f / 60.f);

 private:
  struct Frame {
    enum Kind { down, move, up, none } kind;
    Vec2 position;
  };
  Input* input_;
  std::vector<Frame> frames_;
  std::size_t next_ = 0;
  Vec2 cursor_;  // where the pointer is at the end of the script so far
};

}  // namespace engine
