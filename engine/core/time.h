// Frame time as the world sees it. The world fills this in at the start of every frame.
#pragma once

namespace engine {

struct Time {
  // Length of one physics step in scaled seconds; gameplay may change it (slow motion).
  static constexpr float kDefaultFixedStep = 0.01666667f;
  // A frame never advances scaled time by more than this many seconds.
  static constexpr float kMaximumFrame = 1.f / 3.f;

  float timeScale = 1.f;
  float fixedDeltaTime = kDefaultFixedStep;

  float deltaTime = 0;          // scaled duration of this frame (fixed step inside physics steps)
  float unscaledDeltaTime = 0;  // real duration of this frame
  double time = 0;              // scaled seconds since the world began, at the start of this frame
  double unscaledTime = 0;      // real seconds since the world began
  double fixedTime = 0;         // scaled time of the last physics step
  long frameCount = 0;          // frames begun so far
  int fixedStepsThisFrame = 0;
  bool inFixedStep = false;
};

}  // namespace engine
