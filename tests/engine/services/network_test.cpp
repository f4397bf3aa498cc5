// The throttled reachability answer: the costly query runs on the first call and then at most
// once per interval; calls in between see the last answer, never a fresh one.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/services/network.h"

namespace {

using engine::services::ThrottledAnswer;
using ms = std::chrono::milliseconds;

struct Call {
  int atMs;
  int asksSoFar;  // how many times the query has run after this call
  bool answer;    // the query answers true, false, true, ... on successive runs
};

TEST(ThrottledAnswer, AsksAgainOnlyOnceTheIntervalHasPassed) {
  const std::vector<Call> calls = {
      {0, 1, true},       // the first call always asks
      {10, 1, true},      // within the interval: the cached answer
      {999, 1, true},     // still within
      {1000, 2, false},   // a whole interval since the last ask
      {1500, 2, false},   // counted from the last ask, not from the first
      {1999, 2, false},
      {5000, 3, true},    // a long pause asks once, not once per missed interval
      {5001, 3, true},
  };
  int asks = 0;
  ThrottledAnswer answer([&] { return ++asks % 2 == 1; }, ms(1000));
  auto start = ThrottledAnswer::Clock::time_point{} + std::chrono::hours(1);
  for (const Call& c : calls) {
    bool got = answer.get(start + ms(c.atMs));
    EXPECT_EQ(asks, c.asksSoFar) << "call at " << c.atMs << " ms";
    EXPECT_EQ(got, c.answer) << "call at " << c.atMs << " ms";
  }
}

}  // namespace
