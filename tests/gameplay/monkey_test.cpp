// The invariants the --monkey soak checks after every frame: each one, broken on purpose in the
// real game, is reported by name.
#include "tests/gameplay/game_play_fixture.h"

#include "game/monkey.h"

namespace playtest {
namespace {

class MonkeyInvariants : public GamePlay {};

TEST_F(MonkeyInvariants, EachBrokenInvariantIsNamed) {
  startUp();
  knotmerge::Monkey monkey(*world, 3);
  for (int i = 0; i < 120; ++i) {
    monkey.beforeFrame();
    frame();
    ASSERT_EQ(monkey.brokenInvariant(), "") << "frame " << i;
  }
  auto* gm = gameplay::GameManager::instance.get();
  ASSERT_TRUE(gm && !gm->stickmanList.empty());

  // A stickman hidden while still listed.
  engine::SceneObject& first = gm->stickmanList.front()->object();
  first.setActive(false);
  EXPECT_NE(monkey.brokenInvariant().find("stickmanList[0]"), std::string::npos);
  first.setActive(true);
  EXPECT_EQ(monkey.brokenInvariant(), "");

  // A pooled stickman shown without being listed.
  auto* pool = gameplay::StickmanPool::SharedInstance.get();
  ASSERT_TRUE(pool && !pool->pooledObjects.empty());
  engine::SceneObject* pooled = pool->pooledObjects.front().get();
  pooled->setActive(true);
  EXPECT_NE(monkey.brokenInvariant().find("not in stickmanList"), std::string::npos);
  pooled->setActive(false);

  // A win whose record did not reach the file.
  SA::SaveData->level += 1;
  EXPECT_NE(monkey.brokenInvariant().find("after a win the save file"), std::string::npos);
}

}  // namespace
}  // namespace playtest
