// Input: turns the pointer, key and text events fed between two frames into the per-frame
// state that gameplay and the UI read. Depends on the world only as a system host.
#include "engine/input/input.h"

#include <algorithm>

namespace engine {

bool Input::keyPressed(int key) const {
  return std::find(keysPressed_.begin(), keysPressed_.end(), key) != keysPressed_.end();
}

bool Input::keyHeld(int key) const {
  return std::find(keysDown_.begin(), keysDown_.end(), key) != keysDown_.end();
}

ScreenRect Input::safeArea() const {
  if (hasSafeArea_) return safeArea_;
  return ScreenRect{0, 0, screen_.x, screen_.y};
}

void Input::feedPointerDown(Vec2 position) { pending_.push_back({PendingEvent::down, position, 0, {}}); }
void Input::feedPointerMove(Vec2 position) { pending_.push_back({PendingEvent::move, position, 0, {}}); }
void Input::feedPointerUp(Vec2 position) { pending_.push_back({PendingEvent::up, position, 0, {}}); }
void Input::feedKeyDown(int key) { pending_.push_back({PendingEvent::keyDown, Vec2(0), key, {}}); }
void Input::feedKeyUp(int key) { pending_.push_back({PendingEvent::keyUp, Vec2(0), key, {}}); }
void Input::feedText(const std::string& utf8) {
  if (!utf8.empty()) pending_.push_back({PendingEvent::typed, Vec2(0), 0, utf8});
}

void Input::reset() {
  pending_.clear();
  pressed_ = held_ = released_ = false;
  delta_ = Vec2(0);
  keysDown_.clear();
  keysPressed_.clear();
  text_.clear();
}

void Input::beginFrame() {
  pressed_ = released_ = false;
  keysPressed_.clear();
  text_.clear();
  // The delta is measured from where the pointer was at the end of the last frame, or from
  // where it touched down this frame: a touch lands anywhere, and that jump is no movement.
  Vec2 from = position_;
  for (const PendingEvent& e : pending_) {
    switch (e.kind) {
      case PendingEvent::down:
        position_ = e.position;
        if (!held_) {
          held_ = true;
          pressed_ = true;
          from = e.position;
        }
        break;
      case PendingEvent::move:
        position_ = e.position;
        break;
      case PendingEvent::up:
        position_ = e.position;
        if (held_) {
          held_ = false;
          released_ = true;
        }
        break;
      case PendingEvent::keyDown:
        if (!keyHeld(e.key)) keysDown_.push_back(e.key);
        keysPressed_.push_back(e.key);  // a held key's repeats count as presses (text editing)
        break;
      case PendingEvent::keyUp:
        keysDown_.erase(std::remove(keysDown_.begin(), keysDown_.end(), e.key), keysDown_.end());
        break;
      case PendingEvent::typed:
        text_ += e.text;
        break;
    }
  }
  pending_.clear();
  delta_ = position_ - from;
}

Input& registerInput(World& world) {
  if (Input* existing = world.system<Input>()) return *existing;
  return world.addSystem<Input>();
}

}  // namespace engine
