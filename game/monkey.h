// The random finger of --monkey: presses, drags, taps and long holds at random places, and taps
// while the merge close-up is shown, alternating with the autoplay bot so that levels keep
// being won. After every frame it checks the world's invariants:
//   - `stickmanList` holds only live stickmen that are active in play;
//   - every pooled object is alive, and free (hidden) or owned (a shown pooled stickman is in
//     `stickmanList`);
//   - after every win, the save file on disk decodes and matches the record in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "app/host.h"
#include "engine/core/math.h"
#include "engine/core/world.h"

namespace knotmerge {

class Monkey : public km::Monkey {
 public:
  Monkey(engine::World& world, std::uint64_t seed);
  ~Monkey() override;

  void beforeFrame() override;
  std::string brokenInvariant() override;
  std::string summary() const override;

 private:
  enum class Gesture { none, tap, drag, hold };

  void randomFinger();
  void startGesture();
  void down(engine::Vec2 at);
  void moveTo(engine::Vec2 at);
  void up();
  engine::Vec2 randomPoint();
  std::string checkSave();

  engine::World& world_;
  std::mt19937_64 random_;
  std::unique_ptr<km::Bot> autoplay_;  // set while the bot plays
  long frame_ = 0;
  long segmentEnds_ = 0;  // the frame the current stretch (random or autoplay) ends
  Gesture gesture_ = Gesture::none;
  int gestureFrames_ = 0;  // frames left of the current gesture
  engine::Vec2 pointer_{0}, dragStep_{0};
  bool pressed_ = false;
  int lastLevel_ = -1;
  long wins_ = 0, gestures_ = 0, closeUpTaps_ = 0, autoplayStretches_ = 0;
};

}  // namespace knotmerge
