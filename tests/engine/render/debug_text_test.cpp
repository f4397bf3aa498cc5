// Developer overlay text: broken into lines that fit, drawn inside its backdrop.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/render/debug_text.h"

using namespace engine;

namespace {
const std::string kLine = "stats: frames 120, fps 59.8, frame ms p50 16.71 p95 18.02 p99 21.40, step ms 0.31, render ms 9.87";
}

TEST(DebugText, LinesBreakAfterCommasToFitAndKeepEveryCharacter) {
  struct Case {
    float maxWidth;
    int lines;
  };
  // The font's cell is 6 pixels wide at scale 1 (a little less for narrow letters); a piece
  // wider than the line is put on a line of its own.
  for (const Case& c : {Case{10000, 1}, Case{300, 3}, Case{1, 5}}) {
    std::string wrapped = wrapDebugText(kLine, 1, c.maxWidth);
    std::string joined, line;
    std::istringstream in(wrapped);
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      if (lines > 1 && c.maxWidth > 100) {
        EXPECT_LE(line.size() * 6, std::size_t(c.maxWidth) + 60) << line;
      }
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(lines, c.lines) << wrapped;
    EXPECT_EQ(joined, kLine);  // a break replaces the space after a comma
  }
  EXPECT_EQ(wrapDebugText("a\nb, c", 1, 10000), "a\nb, c");
}

TEST(DebugText, QuadsLieOnTheBackdropBelowTheTopLeftCorner) {
  UiBatch batch;
  Vec2 corner(8, 792);
  Vec2 size = appendDebugText(batch, kLine, corner, 1.5f, 434);
  ASSERT_GT(batch.vertices.size(), 4u * 50);  // the backdrop and many strokes
  EXPECT_LE(size.x, 434.f);
  EXPECT_GT(size.y, 3 * 10 * 1.5f);  // three lines at least
  for (const UiVertex& v : batch.vertices) {
    EXPECT_GE(v.position.x, corner.x);
    EXPECT_LE(v.position.x, corner.x + size.x);
    EXPECT_LE(v.position.y, corner.y);
    EXPECT_GE(v.position.y, corner.y - size.y);
  }
}
