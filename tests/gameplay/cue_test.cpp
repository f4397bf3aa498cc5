// Sound cues: the game's moments ask for theirs, played by the bot through the real input path
// over the first four levels (the tutorial with its reveal, ties, merges, crates, the wins and
// their coins), recorded instead of heard; and a pair that may not merge bumps with one cue.
#include "tests/gameplay/game_play_fixture.h"
#include "tests/gameplay/shooting_fixture.h"

#include <algorithm>

#include "engine/audio/audio.h"
#include "game/autoplay.h"

namespace playtest {
namespace {

using Cue = engine::audio::RecordingBackend::Cue;

int count(const std::vector<Cue>& cues, const char* name) {
  return int(std::count_if(cues.begin(), cues.end(), [&](const Cue& c) { return c.name == name; }));
}

TEST_F(GamePlay, EveryMomentOfPlayAsksForItsCue) {
  startUp();
  auto* audio = engine::audio::AudioSystem::of(*world);
  ASSERT_TRUE(audio);
  audio->setBackend(std::make_unique<engine::audio::RecordingBackend>());
  auto& rec = static_cast<engine::audio::RecordingBackend&>(audio->backend());

  const int levels = 4;
  knotmerge::AutoplayBot bot(*world, levels);
  for (int i = 0; i < levels * 120 * 60 && !bot.done(); ++i) {
    bot.beforeFrame();
    frame();
  }
  ASSERT_TRUE(bot.done()) << "the bot did not win " << levels << " levels";
  ASSERT_FALSE(rec.cues.empty());
  EXPECT_EQ(rec.cues.front().name, "button");  // the play button

  // Each level's cues run from its first shot to its win; what follows up to the next shot
  // (coins, the next-level button) is the reward's.
  std::vector<std::vector<Cue>> level(1), reward(1);
  bool won = false;
  for (const Cue& c : rec.cues) {
    if (won && c.name == "shot") {
      level.emplace_back();
      reward.emplace_back();
      won = false;
    }
    (won ? reward : level).back().push_back(c);
    if (c.name == "win") won = true;
  }
  ASSERT_EQ(level.size(), std::size_t(levels));
  float lowest = 99, highest = -1;
  for (std::size_t k = 0; k < level.size(); ++k) {
    SCOPED_TRACE("level " + std::to_string(k + 1));
    const auto& cues = level[k];
    EXPECT_EQ(cues.back().name, "win");
    EXPECT_EQ(count(cues, "win"), 1);
    // Every second landing ties a pair; every tie ends in a merge or a bump, one cue each.
    int ties = count(cues, "taut");
    EXPECT_GT(ties, 0);
    EXPECT_EQ(count(cues, "land"), 2 * ties);
    EXPECT_GE(count(cues, "shot"), count(cues, "land"));
    EXPECT_EQ(count(cues, "merge") + count(cues, "bump"), ties);
    for (const Cue& c : cues)
      if (c.name == "merge") {
        lowest = std::min(lowest, c.semitones);
        highest = std::max(highest, c.semitones);
      }
    // The coins of the reward: one cue for each pickup that lands (of 2 x levels won + 2;
    // the bot may go on before the last has landed).
    if (k + 1 < level.size()) {
      EXPECT_GE(count(reward[k], "coin"), 2 * int(k + 1));
      EXPECT_LE(count(reward[k], "coin"), 2 * int(k + 1) + 2);
      EXPECT_GE(count(reward[k], "button"), 1);  // the next-level button
    }
  }
  // The tutorial reveals the first stage between its last merge and its win.
  const auto& first = level.front();
  ASSERT_EQ(count(first, "reveal"), 1);
  auto reveal = std::find_if(first.begin(), first.end(), [](const Cue& c) { return c.name == "reveal"; });
  EXPECT_EQ((reveal - 1)->name, "merge");
  EXPECT_EQ((reveal + 1)->name, "win");
  // Merges rise in pitch with the stage: two semitones a step, from stage 1.
  EXPECT_GE(lowest, 2.f);
  EXPECT_GT(highest, lowest);
  int crates = 0;
  for (const auto& cues : level) crates += count(cues, "crate");
  EXPECT_GT(crates, 0);
}

}  // namespace
}  // namespace playtest

namespace shootingtest {
namespace {

TEST_F(ShootingTest, ATiedPairThatMayNotMergeBumpsWithOneCue) {
  auto& audio = world->addSystem<engine::audio::AudioSystem>(*world, std::make_unique<engine::audio::RecordingBackend>());
  auto& rec = static_cast<engine::audio::RecordingBackend&>(audio.backend());
  buildHub();
  Stickmans& a = stickman("A", {-1, -0.9f, 5}, 0);
  Stickmans& b = stickman("B", {1, -0.9f, 5}, 1);
  frame();
  ballOn(a);
  ballOn(b);
  a.TieTo(b.object());
  b.TieTo(a.object());
  // The engine reports a new contact to both, one after the other.
  engine::Contact forA, forB;
  forA.other = &b.object();
  forB.other = &a.object();
  a.onPhysicalContact(forA);
  b.onPhysicalContact(forB);
  EXPECT_EQ(rec.names(), std::vector<std::string>{"bump"});
}

}  // namespace
}  // namespace shootingtest
