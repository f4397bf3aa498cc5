// Several worlds in one process: each owns its builders, operation tables and caches, and the
// static hubs are views of the newest world's objects, cleared when it goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "framework/framework.h"
#include "framework/sa.h"
#include "game/knotmerge.h"
#include "gameplay/game_manager.h"
#include "ui/panels.h"

namespace {

using StandardAssets::SA;

// Lives on the heap and owns its world. The count stays 0 until the game scene has loaded, so it
// also serves as the signal that the scene stands.
struct Built {
  std::unique_ptr<engine::World> world;
  std::size_t gameSceneObjects = 0;  // objects right after the game scene was built
};

class Worlds : public ::testing::Test {
 protected:
  // Starts from empty hubs and an empty directory named after the running test, so nothing saved
  // by an earlier run is read back.
  void SetUp() override {
    SA::Hide::ClearHubs();
    dataDir = std::filesystem::path(::testing::TempDir()) /
              ("km-worlds-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
  }
  // The worlds are locals of the test body, so they are gone before their directory is removed.
  void TearDown() override { std::filesystem::remove_all(dataDir); }

  // Every world made in one test gets the same options, configuration and data directory, which
  // keeps their object counts comparable.
  std::unique_ptr<Built> make() {
    auto b = std::make_unique<Built>();
    km::GameOptions o;
    o.headless = true;
    o.dataDir = dataDir.string();
    o.assetsDir = std::string(KM_SOURCE_DIR) + "/assets";
    b->world = std::make_unique<engine::World>(engine::WorldConfig{o.assetsDir, 7});
    knotmerge::setUpGame(*b->world, o);
    Built* raw = b.get();
    // Captures the raw pointer because the local b is gone after the return, while the Built it
    // pointed to stays at the same address.
    b->world->sceneLoaded += [raw](int index) {
      if (index == StandardAssets::kGameScene) raw->gameSceneObjects = raw->world->objectCount();
    };
    return b;
  }
  // Starts the world as the executable does and steps it until its game scene stands.
  static bool reachGameScene(Built& b) {
    b.world->loadSceneNow(StandardAssets::kLoadingScene);
    // Gives up after 600 steps of 1/60 s, ten seconds of game time, and stops early once the
    // handler has stored a count.
    for (int i = 0; i < 600 && b.gameSceneObjects == 0; ++i) b.world->step(1.f / 60);
    return b.gameSceneObjects > 0;
  }
  // The game scene holds the arena, the level and the screens, all built by this world.
  static void expectFullGameScene(Built& b, std::size_t expectedObjects, const char* which) {
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(reachGameScene(b)) << which;
    EXPECT_EQ(b.gameSceneObjects, expectedObjects) << which;
    EXPECT_NE(b.world->findComponent<gameplay::GameManager>(), nullptr) << which;
    EXPECT_NE(b.world->findComponent<StandardAssets::PanelManager>(true), nullptr) << which;
    EXPECT_NE(b.world->find("PlayButton", true), nullptr) << which;
  }

  std::filesystem::path dataDir;
};

TEST_F(Worlds, EachOfTwoWorldsBuildsTheFullGameSceneWhicheverIsDestroyedFirst) {
  std::size_t full = 0;
  {
    // The inner scope destroys this world before the hubs are checked, leaving only its object
    // count as the yardstick.
    auto lone = make();
    ASSERT_TRUE(reachGameScene(*lone));
    full = lone->gameSceneObjects;
  }
  // Without a floor, equally bare scenes would pass all the comparisons below.
  ASSERT_GT(full, 100u) << "the arena, a level and the screens";
  EXPECT_FALSE(SA::instance) << "the hubs go with their world";
  EXPECT_FALSE(SA::SaveData);

  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first world destroyed first" : "the second world destroyed first");
    auto a = make();
    auto b = make();
    expectFullGameScene(*a, full, "first");
    expectFullGameScene(*b, full, "second");
    ASSERT_TRUE(SA::instance);
    EXPECT_EQ(&SA::instance->world(), b->world.get()) << "the newest world's hub";
    if (firstGoesFirst) {
      // The older world's teardown must leave alone the hubs that now belong to b.
      a.reset();
      ASSERT_TRUE(SA::instance) << "the second world's hubs stay";
      EXPECT_EQ(&SA::instance->world(), b->world.get());
      b->world->stepFrames(30);
      b.reset();
    } else {
      // Destroying the newest world empties the hubs; they do not fall back to a, which must still
      // step without them.
      b.reset();
      EXPECT_FALSE(SA::instance);
      EXPECT_FALSE(SA::SaveData);
      a->world->stepFrames(30);
      a.reset();
    }
    EXPECT_FALSE(SA::instance);
    EXPECT_FALSE(gameplay::GameManager::instance);
    // A world after both still builds the whole scene.
    auto c = make();
    expectFullGameScene(*c, full, "after both");
  }
}

TEST_F(Worlds, AWorldBuiltAfterAnotherClearedItsBuildersStillBuildsTheFullGameScene) {
  std::size_t full = 0;
  {
    auto lone = make();
    ASSERT_TRUE(reachGameScene(*lone));
    full = lone->gameSceneObjects;
  }
  auto a = make();
  // Has to come before the scene is loaded, since the load is what runs the builders.
  StandardAssets::clearGameSceneBuilders(*a->world);
  ASSERT_TRUE(reachGameScene(*a));
  EXPECT_LT(a->gameSceneObjects, full) << "the cleared world builds only the framework's part";
  // Built while the cleared world is still alive, so a table shared between worlds would show up
  // as a smaller count.
  auto b = make();
  expectFullGameScene(*b, full, "built after the clearing");
  a.reset();
  auto c = make();
  expectFullGameScene(*c, full, "built after the cleared one was destroyed");
}

}  // namespace
