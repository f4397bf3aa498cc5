// Frame statistics: the summary line --stats prints, its percentiles by nearest rank, and the
// live window that forgets the oldest frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame_stats.h"

namespace {

using engine::FrameStats;

struct StatsCase {
  const char* name;
  std::size_t keepLast;
  std::vector<double> frameMs;  // each frame: step takes 1/4 of it, render 1/2
  std::string line;
};

class FrameStatsLine : public ::testing::TestWithParam<StatsCase> {};

TEST_P(FrameStatsLine, SumsUpTheFramesKept) {
  const StatsCase& c = GetParam();
  FrameStats stats(c.keepLast);
  for (double ms : c.frameMs) stats.addFrame(ms / 1000, ms / 4000, ms / 2000);
  EXPECT_EQ(stats.line(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameStatsLine,
    ::testing::Values(
        StatsCase{"none", 0, {}, "stats: frames 0, fps 0.0, frame ms p50 0.00 p95 0.00 p99 0.00, step ms 0.00, render ms 0.00"},
        StatsCase{"one", 0, {20}, "stats: frames 1, fps 50.0, frame ms p50 20.00 p95 20.00 p99 20.00, step ms 5.00, render ms 10.00"},
        // Out of order: percentiles come from the sorted lengths; one slow frame in twenty is
        // the 95th percentile's edge, not above it.
        StatsCase{"ranks", 0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 210},
                  "stats: frames 20, fps 50.0, frame ms p50 10.00 p95 10.00 p99 210.00, step ms 5.00, render ms 10.00"},
        // Only the last two count: the slow first frame is forgotten.
        StatsCase{"window", 2, {100, 10, 30}, "stats: frames 2, fps 50.0, frame ms p50 10.00 p95 30.00 p99 30.00, step ms 5.00, render ms 10.00"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
