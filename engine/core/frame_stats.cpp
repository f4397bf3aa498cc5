// Frame timing; see frame_stats.h.
#include "engine/core/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace engine {

// Keeps a queue of frame timings with running sums beside it, so the rate and the means cost no
// walk over the frames, while each percentile sorts a fresh copy. Each sum must change together
// with the queue, because the means and fps() divide one by the other.
void FrameStats::addFrame(double frameSeconds, double stepSeconds, double renderSeconds) {
  frames_.push_back({float(frameSeconds), float(stepSeconds), float(renderSeconds)});
  // Adds the stored float, not the double argument, so that eviction later subtracts exactly the
  // value that was added.
  frameSum_ += frames_.back().frame;
  stepSum_ += frames_.back().step;
  renderSum_ += frames_.back().render;
  if (keepLast_ > 0 && frames_.size() > keepLast_) {
    frameSum_ -= frames_.front().frame;
    stepSum_ -= frames_.front().step;
    renderSum_ -= frames_.front().render;
    frames_.pop_front();
  }
}

double FrameStats::fps() const { return frameSum_ > 0 ? double(frames_.size()) / frameSum_ : 0; }

double FrameStats::frameMsPercentile(double p) const {
  if (frames_.empty()) return 0;
  std::vector<float> sorted;
  sorted.reserve(frames_.size());
  for (const Frame& f : frames_) sorted.push_back(f.frame);
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank: the smallest value with at least p% of the frames at or below it.
  auto rank = std::size_t(std::ceil(std::clamp(p, 0.0, 100.0) / 100.0 * double(sorted.size())));
  // Ranks count from 1. With 10 frames, p 95 gives ceil(9.5) = 10, so index 9; p 0 gives rank 0,
  // which is raised to 1 for the smallest frame.
  return 1000.0 * sorted[std::max<std::size_t>(rank, 1) - 1];
}

double FrameStats::stepMsMean() const { return frames_.empty() ? 0 : 1000.0 * stepSum_ / double(frames_.size()); }
double FrameStats::renderMsMean() const { return frames_.empty() ? 0 : 1000.0 * renderSum_ / double(frames_.size()); }

std::string FrameStats::line() const {
  char text[200];
  std::snprintf(text, sizeof text, "stats: frames %zu, fps %.1f, frame ms p50 %.2f p95 %.2f p99 %.2f, step ms %.2f, render ms %.2f",
                frames_.size(), fps(), frameMsPercentile(50), frameMsPercentile(95), frameMsPercentile(99), stepMsMean(),
                renderMsMean());
  return text;
}

}  // namespace engine
