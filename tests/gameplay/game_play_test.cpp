// The first level played from start-up to the next level through the real input path.
#include "tests/gameplay/game_play_fixture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "ui/feedback.h"

namespace playtest {
namespace {

// The stickman the tutorial arrow points at, if any.
Stickmans* arrowed(gameplay::GameManager& gm) {
  for (auto& s : gm.stickmanList)
    if (s && s->arrow && s->arrow->activeSelf() && !s->isShooted) return s.get();
  return nullptr;
}

TEST_F(GamePlay, TutorialLevelIsWonByTyingPairsWithTheFingerAndPaysItsReward) {
  startUp();
  ASSERT_EQ(SA::GetLevel(), 0);
  auto* gm = gameplay::GameManager::instance.get();
  ASSERT_EQ(gm->stickmanList.size(), 4u);
  EXPECT_FALSE(SA::IsGame());

  // The fade from the start-up scene ends, then the player taps play.
  for (int i = 0; i < 60; ++i) frame();
  tap(screenCentre(*button("PlayButton")));
  ASSERT_TRUE(runUntil([] { return SA::IsGame(); }, 60)) << "the play button did not start the game";

  // A stickman without the arrow is refused, and the player is told which one to shoot.
  Stickmans* first = arrowed(*gm);
  ASSERT_TRUE(first);
  Stickmans* other = nullptr;
  for (auto& s : gm->stickmanList)
    if (s.get() != first) other = s.get();
  ASSERT_TRUE(shootAt(*other));
  EXPECT_FALSE(other->isShooted);
  ASSERT_TRUE(button("ShotMessage")) << "the refusal was not shown";
  EXPECT_EQ(world->find("ShotMessageText", true)->getComponent<engine::Text>()->text, "Shoot the one with the arrow");

  // Tie whatever the arrow shows, two at a time, until the level is won.
  int shots = 0, merges = 0;
  bool revealShown = false;
  std::size_t listBefore = gm->stickmanList.size();
  while (SA::GetLevel() == 0 && shots < 12) {
    Stickmans* next = nullptr;
    ASSERT_TRUE(runUntil([&] { return (next = arrowed(*gm)) != nullptr || SA::GetLevel() != 0; }, 600))
        << "no stickman to shoot after " << shots << " shots";
    if (SA::GetLevel() != 0) break;
    engine::Ref<Stickmans> target(next);
    ASSERT_TRUE(shootAt(*next)) << "could not aim at " << next->name();
    ++shots;
    // The ball flies half a second and lands on the stickman.
    ASSERT_TRUE(runUntil([&] { return !target || target->ropeConnect; }, 120)) << "the rope-ball never landed";
    if (shots % 2 == 0) {
      // The pair is pulled together and merges (the list shrinks), or the level ends.
      ASSERT_TRUE(runUntil([&] { return gm->stickmanList.size() < listBefore || SA::GetLevel() != 0; }, 600))
          << "the tied pair never merged";
      ++merges;
      listBefore = gm->stickmanList.size();
      // The last merge brings the reveal of the next stage, and no praise word over its title.
      if (gm->blobCanvas && gm->blobCanvas->activeSelf()) {
        revealShown = true;
        auto* praise = StandardAssets::FeedbackScript::registered();
        ASSERT_TRUE(praise && praise->cg);
        for (int i = 0; i < 30; ++i, frame()) EXPECT_FALSE(praise->animating() && praise->cg->alpha > 0.05f) << i;
      }
      runUntil([&] { return SA::GetLevel() != 0; }, 180);  // the win comes 0.35 s or 2 s later
    }
  }
  EXPECT_EQ(shots, 6);  // normal + normal, normal + normal, longLeg + longLeg
  EXPECT_EQ(merges, 3);
  EXPECT_TRUE(revealShown);
  EXPECT_EQ(SA::GetLevel(), 1);
  EXPECT_EQ(SA::SaveData->coins, 100);
  // The counter counts the reward in as the shower's coins land, and ends at the total.
  auto* coinText = world->find("CoinText", true)->getComponent<engine::Text>();
  std::vector<int> counted{std::stoi(coinText->text)};
  for (int i = 0; i < 120; ++i, frame())
    if (int v = std::stoi(coinText->text); v != counted.back()) counted.push_back(v);
  EXPECT_EQ(counted.front(), 0);
  EXPECT_EQ(counted.back(), 100);
  EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
  EXPECT_GT(counted.size(), 4u) << "the coins did not count in one by one";
  EXPECT_FALSE(SA::IsGame());
  ASSERT_TRUE(gm->earnAmount);
  EXPECT_EQ(gm->earnAmount->text, "100");
  // The level's merges reached stage 2, the first to reveal: the reveal was shown and is
  // remembered.
  EXPECT_EQ(SA::SaveData->currentBlobEv, 3);
  // The revealed figure wears the colour of the stickman it stands for (longLeg's body).
  ASSERT_FALSE(gm->blobSpriteList.empty());
  Stickmans* any = world->findComponent<Stickmans>(true);
  ASSERT_TRUE(any && any->rends.size() > 1 && any->rends[1] && any->rends[1]->sharedMaterial());
  engine::Color skin = any->rends[1]->sharedMaterial()->getColor("_SColor");
  int tinted = 0;
  for (auto* img : gm->blobSpriteList[0]->getComponentsInChildren<engine::Image>(true))
    tinted += img->color.r == skin.r && img->color.g == skin.g && img->color.b == skin.b ? 1 : 0;
  EXPECT_GE(tinted, 5) << "the reveal's figure is not in the new stickman's colour";
  // The win screen with its next-level button, and the saved record on disk says the same.
  EXPECT_TRUE(runUntil([&] { return button("NextButton") != nullptr; }, 300));
  EXPECT_TRUE(std::filesystem::exists(dataDir / "save.data"));
  EXPECT_EQ(capture->count(engine::LogLevel::error), 0);
}

// The shot is seen at the gun: the ball loaded on the muzzle vanishes and grows back.
TEST_F(GamePlay, AShotPopsTheLoadedBallOnTheMuzzle) {
  startUp();
  for (int i = 0; i < 60; ++i) frame();
  tap(screenCentre(*button("PlayButton")));
  ASSERT_TRUE(runUntil([] { return SA::IsGame(); }, 60));
  auto* gm = gameplay::GameManager::instance.get();
  ASSERT_TRUE(gm->shootPoint);
  engine::SceneObject& muzzle = *gm->shootPoint;
  auto* loaded = muzzle.getComponentInChildren<engine::Renderer>();
  ASSERT_TRUE(loaded) << "nothing is drawn on the muzzle";
  const Vec3 own = muzzle.transform().localScale();
  Stickmans* next = nullptr;
  ASSERT_TRUE(runUntil([&] { return (next = arrowed(*gm)) != nullptr; }, 600));
  ASSERT_TRUE(shootAt(*next));
  EXPECT_LT(muzzle.transform().localScale().x, own.x * 0.3f);
  EXPECT_TRUE(loaded->object().activeInHierarchy());
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(muzzle.transform().localScale(), own);
}

}  // namespace
}  // namespace playtest
