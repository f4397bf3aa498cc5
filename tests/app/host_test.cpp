// The host: one frame per call of the frame loop, and a game that lacks a part has the flag
// for it refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/host.h"
#include "engine/core/component.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"

namespace {

struct FrameCounter : engine::Component {
  KM_COMPONENT(FrameCounter)
  int frames = 0;
  void everyFrame() override { ++frames; }
};

struct CountingBot : km::Bot {
  int calls = 0;
  int code = 0;
  void beforeFrame() override { ++calls; }
  int exitCode() const override { return code; }
};

TEST(FrameLoop, StepsOneFramePerCallUntilTheFramesAskedOrAQuit) {
  struct Case {
    long frames;       // the limit handed to the loop
    int quitAfter;     // the world asks to quit after this many frames; -1: never
    int expectSteps;   // frames stepped before frame() says the run is over
  };
  for (const Case c : {Case{3, -1, 3}, Case{0, -1, 0}, Case{-1, 2, 2}, Case{5, 1, 1}}) {
    SCOPED_TRACE("frames " + std::to_string(c.frames) + ", quit after " + std::to_string(c.quitAfter));
    engine::World world;
    engine::registerRender(world, true);
    auto& counter = world.createObject().addComponent<FrameCounter>();
    CountingBot bot;
    km::FrameLoop loop(world, c.frames, &bot, ::testing::TempDir());
    int calls = 0;
    bool more = !loop.over();
    while (more && calls < 100) {
      more = loop.frame(1.f / 60);
      ++calls;
      if (c.quitAfter >= 0 && counter.frames == c.quitAfter) world.requestQuit();
      more = more && !loop.over();
    }
    EXPECT_EQ(counter.frames, c.expectSteps);
    EXPECT_EQ(loop.framesDone(), c.expectSteps);
    EXPECT_EQ(bot.calls, c.expectSteps) << "the bot acts once before each frame";
    EXPECT_FALSE(loop.frame(1.f / 60)) << "a call after the end steps nothing";
    EXPECT_EQ(counter.frames, c.expectSteps);
  }
}

TEST(FrameLoop, EachFrameLastsTheSecondsItIsGiven) {
  engine::World world;
  km::FrameLoop loop(world, -1, nullptr, ::testing::TempDir());
  for (float dt : {0.01f, 0.05f, 0.02f}) loop.frame(dt);
  EXPECT_NEAR(world.realtimeSinceStartup(), 0.08, 1e-6);
}

// A game of nothing but a frame counter; which optional parts it has is up to the test.
km::Game bareGame() {
  km::Game g;
  g.program = "bare";
  g.title = "Bare";
  g.about = "Bare: a game of nothing.";
  g.dataFolder = "Bare";
  g.setUp = [](engine::World& world, const km::GameOptions& o) {
    engine::registerRender(world, o.headless, o.width, o.height, o.title);
    world.registerScene(0, "Only", [](engine::World& w) { w.createObject().addComponent<FrameCounter>(); });
  };
  return g;
}

int runWith(const km::Game& game, std::vector<std::string> args) {
  args.insert(args.begin(), game.program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return km::run(int(argv.size()), argv.data(), game);
}

TEST(Host, RunsAGameItKnowsOnlyAsAValueAndRefusesFlagsForPartsItLacks) {
  const std::string data = (std::filesystem::path(::testing::TempDir()) / "km-host").string();
  km::Game game = bareGame();
  EXPECT_EQ(runWith(game, {"--headless", "--frames", "5", "--data-dir", data}), 0);
  EXPECT_EQ(runWith(game, {"--headless", "--autoplay", "--frames", "5", "--data-dir", data}), 2) << "no bot";
  EXPECT_EQ(runWith(game, {"--print-save", "--data-dir", data}), 2) << "no save record";

  int printed = 0;
  game.printSave = [&](const km::GameOptions& o) {
    ++printed;
    EXPECT_EQ(o.dataDir, data);
    return 0;
  };
  EXPECT_EQ(runWith(game, {"--print-save", "--data-dir", data}), 0);
  EXPECT_EQ(printed, 1);

  // A bot that finds the game broken makes the run fail.
  game.makeBot = [](engine::World&, long) -> std::unique_ptr<km::Bot> {
    auto bot = std::make_unique<CountingBot>();
    bot->code = 3;
    return bot;
  };
  EXPECT_EQ(runWith(game, {"--headless", "--autoplay", "--frames", "5", "--data-dir", data}), 3);
  std::filesystem::remove_all(data);
}

}  // namespace
