// Tap & Spin: the smallest game on the framework. One scene (a cube on a floor under a screen),
// one component (Spinner), one screen with a button ("TAP" kicks the cube), one saved field (the
// taps of every run together). docs/MAKING-A-GAME.md walks through it.
#pragma once

#include <cstdint>
#include <string>

#include "app/host.h"
#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace tapspin {

// The saved record: every field described once, for reading and writing alike.
struct Progress {
  std::int32_t taps = 0;
  void describe(engine::Fields& f) { f("taps", taps); }
};

// The file of the record in the data folder.
inline constexpr const char* kProgressFile = "tapspin.json";
Progress loadProgress(const std::string& dataDir);
bool saveProgress(const std::string& dataDir, const Progress& progress);

// Spins its object about the vertical axis. Kick() (the button's call, "Spinner.Kick") speeds it
// up and counts a tap; the speed then falls back to restSpeed.
class Spinner : public engine::Component {
  KM_COMPONENT(Spinner)
 public:
  float restSpeed = 30;  // degrees per second
  float kick = 240;      // degrees per second added by a tap
  float slowDown = 1.5f; // the extra speed falls by this fraction every second
  engine::Ref<engine::Text> label;

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void everyFrame() override;

  void Kick();
  float speed() const { return speed_; }
  std::int32_t taps() const { return progress_.taps; }

 private:
  void showTaps();
  float speed_ = 0;
  Progress progress_;
};

km::Game game();

}  // namespace tapspin
