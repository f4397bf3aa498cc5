// Frame timing: the length of each frame and the parts of it spent stepping the world and
// rendering, summed up as the frame count, the rate, percentiles of the frame length and the
// mean step and render times. The game loops feed it; --stats prints its line at exit and the
// window shows a recent one live.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace engine {

class FrameStats {
 public:
  // keepLast > 0: only the latest keepLast frames are summed up (a live display); 0: all.
  explicit FrameStats(std::size_t keepLast = 0) : keepLast_(keepLast) {}

  void addFrame(double frameSeconds, double stepSeconds, double renderSeconds);

  std::size_t frames() const { return frames_.size(); }
  double fps() const;                     // frames per second over the frames' total length
  double frameMsPercentile(double p) const;  // p in 0..100, nearest rank; 0 with no frames
  double stepMsMean() const;
  double renderMsMean() const;
  // "stats: frames N, fps F, frame ms p50 A p95 B p99 C, step ms S, render ms R"
  std::string line() const;

 private:
  struct Frame {
    float frame, step, render;  // seconds
  };
  std::size_t keepLast_;
  std::deque<Frame> frames_;
  double frameSum_ = 0, stepSum_ = 0, renderSum_ = 0;
};

}  // namespace engine
