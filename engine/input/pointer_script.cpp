// PointerScript: see pointer_script.h.
#include "engine/input/pointer_script.h"

namespace engine {

PointerScript& PointerScript::press(Vec2 at) {
  frames_.push_back({Frame::down, at});
  cursor_ = at;
  return *this;
}

// A count below 1 becomes one frame, a plain jump. Each step is measured from the start point, so
// rounding does not add up: from x 100 to 300 in 10 frames gives 120, 140 and so on up to 300.
PointerScript& PointerScript::moveTo(Vec2 to, int frames) {
  if (frames < 1) frames = 1;
  Vec2 from = cursor_;
  for (int i = 1; i <= frames; ++i) frames_.push_back({Frame::move, from + (to - from) * (float(i) / float(frames))});
  cursor_ = to;
  return *this;
}

PointerScript& PointerScript::hold(int frames) {
  for (int i = 0; i < frames; ++i) frames_.push_back({Frame::none, cursor_});
  return *this;
}

PointerScript& PointerScript::release() {
  frames_.push_back({Frame::up, cursor_});
  return *this;
}

// Returns true for a hold frame as well, so that play still steps the world for it.
bool PointerScript::feedNextFrame() {
  if (finished()) return false;
  const Frame& f = frames_[next_++];
  switch (f.kind) {
    case Frame::down: input_->feedPointerDown(f.position); break;
    case Frame::move: input_->feedPointerMove(f.position); break;
    case Frame::up: input_->feedPointerUp(f.position); break;
    case Frame::none: break;
  }
  return true;
}

void PointerScript::play(World& world, float frameSeconds) {
  while (feedNextFrame()) world.step(frameSeconds);
}

}  // namespace engine
