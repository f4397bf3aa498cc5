// Level choice and creation, the level settings, the haptic gate, pools, the money shower,
// the tutorial hints, burst colours, slow motion and level markers, in a headless world.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/world.h"
#include "engine/packages/haptics/haptics.h"
#include "engine/render/particles.h"
#include "engine/render/render_system.h"
#include "engine/ui/text.h"
#include "framework/sa.h"
#include "gameplay/effects.h"
#include "gameplay/game_manager.h"
#include "gameplay/gameplay.h"
#include "gameplay/level_spawn_point.h"
#include "gameplay/pools.h"
#include "gameplay/tutorial.h"

namespace {

using namespace gameplay;
using engine::SceneObject;
using engine::Vec3;
using StandardAssets::SA;

// A template of one object called `name`, with `children` as its "children" list.
std::shared_ptr<engine::Template> objectTemplate(const std::string& name, nlohmann::json extra = {}) {
  // `extra` defaults to a null JSON value, which is skipped. Otherwise its keys are merged over
  // the object, so a "name" in `extra` would replace `name` there, while `t->name` still takes the
  // argument.
  auto t = std::make_shared<engine::Template>();
  nlohmann::json o = {{"name", name}};
  if (!extra.is_null()) o.update(extra);
  t->objects = nlohmann::json::array({o});
  t->name = name;
  return t;
}

// Much of what these tests touch is static or global: the save data, the haptic gate and its
// record of played patterns, the spawner's current level. SetUp and TearDown reset the shared
// parts, so that one test cannot decide the result of the next.
class LevelFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SA::Hide::ClearHubs();
    SA::SaveData = std::make_shared<StandardAssets::SaveData>();
    engine::haptics::reset();
    GameManager::canPlayHaptic = false;
    // The capture exists before the world, so messages logged while the world is built are counted
    // too.
    capture = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>();
    engine::registerRender(*world, true, 450, 800);
    // The gameplay types must be registered before a test instantiates a template that names
    // components by string, such as "LevelSpawnPoint".
    registerGameplayTypes(*world);
    installHapticGate();
  }
  void TearDown() override {
    // The world goes first, while the capture is still listening, so components are torn down
    // before the shared haptic state is cleared.
    world.reset();
    capture.reset();
    // The gate is global to the haptics package and would otherwise outlive this test's world.
    engine::haptics::setGate(nullptr);
    engine::haptics::reset();
    SA::Hide::ClearHubs();
  }
  void frames(int n, float dt = 1.f / 60) { world->stepFrames(n, dt); }
  // Templates "Levels/Level 1" .. "Levels/Level n", each one object "Level k".
  void addLevels(int n) {
    // Templates are numbered from 1, while the saved level counts from 0: saved level 0 plays
    // "Level 1".
    for (int k = 1; k <= n; ++k)
      world->resources().add(LevelSpawnManager::templatePath(k), objectTemplate("Level " + std::to_string(k)));
  }
  // The fields are filled in after the component is added but before any frame is stepped; the
  // spawner chooses and creates its level in the first frame. `levelCount` is independent of how
  // many templates addLevels made, which lets a test leave gaps.
  LevelSpawnManager& spawner(int levelCount, std::vector<int> tutorials, bool spawn = true) {
    SceneObject& o = world->createObject("Level Spawner");
    auto& m = o.addComponent<LevelSpawnManager>();
    m.levelCount = levelCount;
    m.tutorialLevels = std::move(tutorials);
    m.spawn = spawn;
    return m;
  }

  // Members are destroyed in reverse order, so the world would go before the capture even without
  // the explicit resets in TearDown.
  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
};

// ---- level choice

struct ChoiceCase {
  int levelCount;
  std::vector<int> tutorials;
  // Counts from 0, so a level is in the first pass while this is below `levelCount`.
  int savedLevel;
  bool looped;
  // Stays 0 throughout the first pass. It can also be 0 after it, when the tutorial list is longer
  // than the templates it removes.
  int loops;
  int levelName;
};

class LevelChoice : public LevelFlowTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LevelChoice, PicksTheTemplateAndTheNumbersTheEventsReport) {
  const ChoiceCase& c = GetParam();
  addLevels(c.levelCount);
  // The save must be set before the frame in which the spawner reads it.
  SA::SaveData->level = c.savedLevel;
  LevelSpawnManager& m = spawner(c.levelCount, c.tutorials);
  frames(1);
  EXPECT_EQ(m.levelNumber, c.savedLevel + 1);
  EXPECT_EQ(m.rotationLooped(), c.looped);
  EXPECT_EQ(m.loops, c.loops);
  EXPECT_EQ(m.levelName, c.levelName);
  ASSERT_TRUE(LevelSpawnManager::currentLevel);
  EXPECT_EQ(LevelSpawnManager::currentLevel->name(), "Level " + std::to_string(c.levelName));
  ASSERT_TRUE(m.chosenTemplate());
  // The template was built with the name "Level k", yet the chosen one must answer to its full
  // resource path, the key it was added under.
  EXPECT_EQ(m.chosenTemplate()->name, LevelSpawnManager::templatePath(c.levelName));
}

// Past the first pass the rows follow one rule: subtract the number of tutorial entries from the
// saved level, then divide by the rotation's length for `loops` and take the remainder as index.
// With ten templates and {1, 2}, the rotation is 3 to 10, eight long. Saved level 18 gives 16, so
// loops 2 and index 0, which is level 3. With the extra entry 15, saved level 10 gives 7, so loops
// 0 and index 7, which is level 10. Five entries against saved level 3 give -2, which wraps to
// index 0 of {2, 3}.
INSTANTIATE_TEST_SUITE_P(
    Rotation, LevelChoice,
    ::testing::Values(
        // Ten templates, the first two only in the first pass.
        ChoiceCase{10, {1, 2}, 0, false, 0, 1}, ChoiceCase{10, {1, 2}, 9, false, 0, 10},
        ChoiceCase{10, {1, 2}, 10, true, 1, 3}, ChoiceCase{10, {1, 2}, 17, true, 1, 10},
        ChoiceCase{10, {1, 2}, 18, true, 2, 3}, ChoiceCase{10, {1, 2}, 25, true, 2, 10},
        // No tutorial levels: the rotation simply repeats.
        ChoiceCase{5, {}, 5, true, 1, 1}, ChoiceCase{5, {}, 7, true, 1, 3},
        // An entry that is no template removes nothing but still shifts the index.
        ChoiceCase{10, {1, 2, 15}, 10, true, 0, 10},
        // Every template a tutorial level: the later passes replay all of them.
        ChoiceCase{2, {1, 2}, 2, true, 0, 1},
        // More tutorial entries than levels played past the first pass: the index wraps and
        // the pass stays the first.
        ChoiceCase{3, {1, 1, 1, 1, 1}, 3, true, 0, 2}));

TEST_F(LevelFlowTest, RotationListsEveryTemplateInTheFirstPassAndDropsTutorialsAfter) {
  addLevels(4);
  // With four templates, saved level 2 is still in the first pass; saved level 4 below is the
  // first one after it.
  SA::SaveData->level = 2;
  LevelSpawnManager& first = spawner(4, {1});
  frames(1);
  EXPECT_EQ(first.levelRotation(), (std::vector<int>{1, 2, 3, 4}));
  SA::SaveData->level = 4;
  LevelSpawnManager& later = spawner(4, {1});
  frames(1);
  EXPECT_EQ(later.levelRotation(), (std::vector<int>{2, 3, 4}));
}

// The override replaces only the choice of template. The numbers still come from the save: level
// number 12 + 1 = 13, and (12 - 2) / 8 gives loop 1. `levelName` stays at 0 because no numbered
// template was picked.
TEST_F(LevelFlowTest, OverrideTemplateIsCreatedAndLevelNameKeepsItsValue) {
  addLevels(10);
  SA::SaveData->level = 12;
  LevelSpawnManager& m = spawner(10, {1, 2});
  m.openThis = true;
  m.openThisLevel = objectTemplate("Designer Level");
  frames(1);
  ASSERT_TRUE(LevelSpawnManager::currentLevel);
  EXPECT_EQ(LevelSpawnManager::currentLevel->name(), "Designer Level");
  EXPECT_EQ(m.levelName, 0);
  EXPECT_EQ(m.levelNumber, 13);
  EXPECT_EQ(m.loops, 1);
}

// The flag alone is not enough: with no template set, saved level 1 leads to "Level 2" as usual.
TEST_F(LevelFlowTest, OverrideFlagWithoutTemplateFallsBackToTheChoice) {
  addLevels(3);
  SA::SaveData->level = 1;
  LevelSpawnManager& m = spawner(3, {});
  m.openThis = true;
  frames(1);
  EXPECT_EQ(m.levelName, 2);
  ASSERT_TRUE(LevelSpawnManager::currentLevel);
  EXPECT_EQ(LevelSpawnManager::currentLevel->name(), "Level 2");
}

// Without spawning, `levelNumber` and `loops` are still worked out (6 / 5 gives loop 1), but
// `levelName` stays 0. Index 1 of the rotation would have been "Level 2", so that is the object
// that must not exist.
TEST_F(LevelFlowTest, SpawnOffCreatesNothingButComputesTheNumbers) {
  addLevels(5);
  SA::SaveData->level = 6;
  LevelSpawnManager& m = spawner(5, {}, false);
  frames(1);
  EXPECT_FALSE(LevelSpawnManager::currentLevel);
  EXPECT_EQ(m.levelNumber, 7);
  EXPECT_EQ(m.loops, 1);
  EXPECT_EQ(m.levelName, 0);
  EXPECT_EQ(world->find("Level 2"), nullptr);
}

TEST_F(LevelFlowTest, MissingTemplateIsShownOnScreenAndTheNextLevelThatExistsIsPlayed) {
  addLevels(3);  // "Levels/Level 4" and "Levels/Level 5" do not exist
  SceneObject& overlay = world->createObject("Overlay");
  SceneObject& notice = world->createObject("LevelNotice", &overlay);
  auto& text = notice.addComponent<engine::Text>();
  // Both the notice and its parent start hidden. Showing the notice therefore takes activating the
  // parent as well, which the activeInHierarchy check below proves.
  notice.setActive(false);
  overlay.setActive(false);
  SA::SaveData->level = 3;
  // The count is 5 though only three templates exist. Saved level 3 picks 4, the search passes 5
  // and wraps round to 1.
  LevelSpawnManager& m = spawner(5, {});
  frames(1);
  ASSERT_TRUE(LevelSpawnManager::currentLevel);
  EXPECT_EQ(LevelSpawnManager::currentLevel->name(), "Level 1") << "after 4 and 5, the rotation goes on at 1";
  EXPECT_EQ(m.levelName, 1);
  // One error covers the whole search: it names the level first wanted and the one finally played,
  // with no separate line for level 5.
  EXPECT_EQ(capture->count(engine::LogLevel::error, "\"Levels/Level 4\" is missing; \"Levels/Level 1\" is played instead"), 1);
  EXPECT_TRUE(notice.activeInHierarchy());
  EXPECT_NE(text.text.find("Levels/Level 4"), std::string::npos);
}

TEST_F(LevelFlowTest, MissingNoticeObjectIsReportedWithoutFailing) {
  SA::SaveData->level = 0;
  // A count of 1 and no templates leaves nothing to fall back to, and no "LevelNotice" object
  // exists to show the message. The result is one error for the level and one warning for the
  // notice.
  spawner(1, {});
  frames(1);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "\"Levels/Level 1\" is missing"), 1);
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "LevelNotice"), 1);
}

TEST_F(LevelFlowTest, DestroyingTheSpawnerClearsTheCurrentLevel) {
  addLevels(1);
  LevelSpawnManager& m = spawner(1, {});
  frames(1);
  ASSERT_TRUE(LevelSpawnManager::currentLevel);
  // `currentLevel` is static and outlasts the component, so the spawner has to clear it when it
  // goes. The check comes after another frame has run.
  world->destroy(m.object());
  frames(1);
  EXPECT_FALSE(LevelSpawnManager::currentLevel);
}

// A count of 0 would leave an empty rotation to index into; raising it to 1 keeps "Level 1"
// playable, and the corrected value is written back to the field.
TEST_F(LevelFlowTest, LevelCountBelowOneIsRaisedToOne) {
  addLevels(1);
  LevelSpawnManager& m = spawner(0, {});
  frames(1);
  EXPECT_EQ(m.levelCount, 1);
  EXPECT_EQ(m.levelName, 1);
}

// ---- level settings

TEST_F(LevelFlowTest, LevelSettingsDressTheGunBallCoinTextAndSky) {
  SA::SaveData->coins = 250;
  SceneObject& hub = world->createObject("Game Manager");
  auto& gm = hub.addComponent<GameManager>();
  SceneObject& ball = world->createObject("Gun Ball");
  auto& rend = ball.addComponent<engine::MeshRenderer>();
  gm.gunBall = &rend;
  SceneObject& coins = world->createObject("Coins");
  auto& coinText = coins.addComponent<engine::Text>();
  gm.coinText = &coinText;
  SceneObject& level = world->createObject("Level");
  auto& settings = level.addComponent<LevelSettings>();
  settings.ropeMatBall = engine::Material::make(engine::Color{1, 0, 0, 1});
  settings.skyboxMat = engine::Material::make(engine::Color{0, 0, 1, 1}, "Skybox");
  // The static pointer is already set when the component has been added, before any frame. The
  // materials, sky and coin text are only checked after the first frame.
  EXPECT_EQ(LevelSettings::scr.get(), &settings);
  EXPECT_EQ(settings.mergePopAmount, 2);
  frames(1);
  EXPECT_EQ(rend.sharedMaterial(), settings.ropeMatBall);
  EXPECT_EQ(coinText.text, "250");
  EXPECT_EQ(engine::RenderSystem::of(*world)->skybox, settings.skyboxMat);
}

// ---- haptic gate

TEST_F(LevelFlowTest, HapticGateIsClosedUntilAGameManagerHasRunATenthOfASecond) {
  // No game manager exists yet and SetUp closed the gate, so the request is dropped rather than
  // kept for later.
  SA::PlayHaptic(SA::HapticTypes::LightImpact);
  EXPECT_TRUE(engine::haptics::played().empty());
  world->createObject("Game Manager").addComponent<GameManager>();
  // Four frames make 0.08 s, short of the limit, and two more make 0.12 s. The test does not check
  // at exactly 0.10 s, where float rounding would decide the result.
  frames(4, 0.02f);
  EXPECT_FALSE(GameManager::canPlayHaptic);
  frames(2, 0.02f);  // past 0.1 s
  EXPECT_TRUE(GameManager::canPlayHaptic);
  // Two requests in one frame: the first plays, the second does nothing.
  SA::PlayHaptic(SA::HapticTypes::Success);
  // The accepted request closes the gate itself, so this one is lost and only the success pattern
  // is recorded.
  SA::PlayHaptic(SA::HapticTypes::Failure);
  ASSERT_EQ(engine::haptics::played().size(), 1u);
  EXPECT_EQ(engine::haptics::played()[0], engine::haptics::Pattern::success);
  EXPECT_FALSE(GameManager::canPlayHaptic);
}

TEST_F(LevelFlowTest, HapticRequestForNoneStillClosesTheGate) {
  world->createObject("Game Manager").addComponent<GameManager>();
  // Seven frames of 1/60 s make about 0.117 s, enough to open the gate.
  frames(7);
  ASSERT_TRUE(GameManager::canPlayHaptic);
  // The gate closes on any request it lets through, even one that plays no pattern, so the
  // Selection request after it is silent as well.
  SA::PlayHaptic(SA::HapticTypes::None);
  EXPECT_FALSE(GameManager::canPlayHaptic);
  SA::PlayHaptic(SA::HapticTypes::Selection);
  EXPECT_TRUE(engine::haptics::played().empty());
}

TEST_F(LevelFlowTest, HapticGateReopensAfterATenthOfGameTimeEvenInSlowMotion) {
  auto& gm = world->createObject("Game Manager").addComponent<GameManager>();
  frames(7);
  SA::PlayHaptic(SA::HapticTypes::Selection);
  ASSERT_FALSE(GameManager::canPlayHaptic);
  // The timer counts scaled time, so at a quarter speed the gate needs four times as long in real
  // time to open.
  world->time().timeScale = 0.25f;
  frames(9, 0.04f);  // 0.36 real s = 0.09 game s
  EXPECT_FALSE(GameManager::canPlayHaptic);
  EXPECT_NEAR(gm.hapticTimer(), 0.09f, 1e-4f);
  frames(2, 0.04f);  // past 0.4 real s = 0.1 game s
  EXPECT_TRUE(GameManager::canPlayHaptic);
  // Opening the gate sets the timer back to exactly zero, ready for the next request to start a
  // full wait.
  EXPECT_EQ(gm.hapticTimer(), 0.f);
}

// ---- pools

class PoolTest : public LevelFlowTest {
 protected:
  // The template and amount are set after the component is added, which works because the pool
  // fills itself during the first frame. Tests must step a frame before they use `pooledObjects`.
  MoneyPool& pool(int amount, const std::string& name = "Pool") {
    SceneObject& o = world->createObject(name);
    auto& p = o.addComponent<MoneyPool>();
    p.objectToPool = objectTemplate("Pickup");
    p.amountToPool = amount;
    return p;
  }
};

TEST_F(PoolTest, FillsWithHiddenCopiesUnderItselfBeforeItsFirstFrame) {
  MoneyPool& p = pool(3);
  // The shared instance is available at once, while the list stays empty until the first frame.
  EXPECT_EQ(MoneyPool::SharedInstance.get(), &p);
  EXPECT_TRUE(p.pooledObjects.empty());
  frames(1);
  ASSERT_EQ(p.pooledObjects.size(), 3u);
  // A set of addresses shows that the pool holds three separate copies and not one object listed
  // three times.
  std::set<SceneObject*> distinct;
  for (auto& o : p.pooledObjects) {
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->activeSelf());
    EXPECT_EQ(o->transform().parent(), &p.object().transform());
    distinct.insert(o.get());
  }
  EXPECT_EQ(distinct.size(), 3u);
}

TEST_F(PoolTest, QueryReturnsTheLowestFreeObjectAndChangesNothing) {
  MoneyPool& p = pool(3);
  frames(1);
  SceneObject* o0 = p.pooledObjects[0].get();
  SceneObject* o1 = p.pooledObjects[1].get();
  SceneObject* o2 = p.pooledObjects[2].get();
  o1->setActive(true);
  // Asking does not reserve anything. An object counts as taken only once the caller activates it,
  // so two requests without an activation between them get the same object.
  EXPECT_EQ(p.GetPooledObject(), o0);
  EXPECT_EQ(p.GetPooledObject(), o0);  // not marked as taken
  o0->setActive(true);
  EXPECT_EQ(p.GetPooledObject(), o2);
  o2->setActive(true);
  EXPECT_EQ(p.GetPooledObject(), nullptr);
  o1->setActive(false);  // hidden by someone else: free again
  EXPECT_EQ(p.GetPooledObject(), o1);
}

// Free is judged by whether an object is active in the hierarchy, not by its own flag. With the
// pool object hidden, its children keep their active flags but still count as free, so index 0 is
// returned.
TEST_F(PoolTest, HiddenPoolObjectMakesEveryObjectFree) {
  MoneyPool& p = pool(2);
  frames(1);
  for (auto& o : p.pooledObjects) o->setActive(true);
  EXPECT_EQ(p.GetPooledObject(), nullptr);
  p.object().setActive(false);
  EXPECT_EQ(p.GetPooledObject(), p.pooledObjects[0].get());
}

TEST_F(PoolTest, EmptyPoolsAndTakenObjects) {
  MoneyPool& empty = pool(0, "Empty");
  SceneObject& bulletsObject = world->createObject("Balls");
  auto& bullets = bulletsObject.addComponent<BulletPool>();
  bullets.objectToPool = objectTemplate("Ball");
  bullets.amountToPool = 5;
  frames(1);
  EXPECT_EQ(empty.GetPooledObject(), nullptr);
  // Five shots take the five balls out for good; hiding a used ball gives nothing back.
  std::vector<SceneObject*> used;
  for (int shot = 0; shot < 5; ++shot) {
    SceneObject* ball = bullets.GetPooledObject();
    ASSERT_NE(ball, nullptr) << "shot " << shot;
    // Remove takes the ball off the list, so unlike the money pool, hiding it later cannot make it
    // free again. Each pass shrinks the list by one, and after five shots it is empty.
    bullets.Remove(ball);
    ball->setActive(true);
    used.push_back(ball);
  }
  for (SceneObject* b : used) b->setActive(false);
  EXPECT_EQ(bullets.GetPooledObject(), nullptr);
  EXPECT_TRUE(bullets.pooledObjects.empty());
}

// `objectToPool` is left unset. The pool reports this once, not once for each of the four copies
// wanted, and later queries return null.
TEST_F(PoolTest, MissingTemplateIsLoggedAndLeavesThePoolEmpty) {
  SceneObject& o = world->createObject("Ropes");
  auto& ropes = o.addComponent<ObjectPool>();
  ropes.amountToPool = 4;
  frames(1);
  EXPECT_TRUE(ropes.pooledObjects.empty());
  EXPECT_EQ(ropes.GetPooledObject(), nullptr);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "ObjectPool"), 1);
}

TEST_F(PoolTest, StickmanPoolCountsItsSpawnTimerDownOnGameTime) {
  SceneObject& o = world->createObject("Stickmen");
  auto& sp = o.addComponent<StickmanPool>();
  frames(1);
  // The timer is set after the first frame, so just one step is subtracted: 0.02 s at a quarter
  // speed is 0.005 s, leaving 0.005.
  sp.spawnTimer = 0.01f;
  world->time().timeScale = 0.25f;
  frames(1, 0.02f);
  EXPECT_NEAR(sp.spawnTimer, 0.005f, 1e-6f);
}

// ---- money shower

class MoneyShowerTest : public PoolTest {
 protected:
  // A game manager with a money pool of `amount`, the icon at the origin and the coin
  // counter at (0, 500, 0). Returns the pool after its first frame.
  MoneyPool& setUpShower(int amount) {
    SceneObject& hub = world->createObject("Game Manager");
    gm = &hub.addComponent<GameManager>();
    icon = &world->createObject("Icon");
    counter = &world->createObject("Counter");
    counter->transform().setPosition({0, 500, 0});
    gm->moneyIcon = icon;
    gm->moneyUI = counter;
    MoneyPool& p = pool(amount, "Money");
    // This frame fills the pool, and runShower depends on it because it sizes its bookkeeping from
    // `pooledObjects`.
    frames(1);
    return p;
  }
  // Steps frames of `dt` while the pickups fly; records the time each pickup was first shown.
  std::vector<double> runShower(MoneyPool& p, float dt, int maxFrames) {
    std::vector<double> shownAt;
    std::vector<bool> wasShown(p.pooledObjects.size(), false);
    auto look = [&] {
      for (std::size_t i = 0; i < p.pooledObjects.size(); ++i) {
        bool now = p.pooledObjects[i]->activeSelf();
        // A time is recorded whenever a pickup goes from hidden to shown between two looks. A
        // pickup that lands and is used again is thus counted again, which is how a pool of 12 can
        // yield 34 entries.
        if (now && !wasShown[i]) shownAt.push_back(world->time().time);
        wasShown[i] = now;
      }
    };
    gm->startRoutine(gm->spawnMoney());
    // The routine shows its first pickup as soon as it starts, so a look is needed before any
    // frame is stepped.
    look();
    for (int f = 0; f < maxFrames; ++f) {
      frames(1, dt);
      look();
    }
    return shownAt;
  }
  // These point at objects owned by the world and are valid until TearDown destroys it.
  GameManager* gm = nullptr;
  SceneObject* icon = nullptr;
  SceneObject* counter = nullptr;
};

// A shower gives twice (saved level + 1) pickups: saved level 1 gives 4, level 0 gives 2, level 3
// gives 8 and level 16 gives 34.
TEST_F(MoneyShowerTest, WinOfTheFirstLevelGivesFourPickupsATenthApart) {
  MoneyPool& p = setUpShower(12);
  SA::SaveData->level = 1;  // already advanced by the win
  double start = world->time().time;
  auto shown = runShower(p, 0.01f, 100);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_NEAR(shown[0], start, 1e-9);
  // Pickups can only appear on a frame boundary, so a gap may be off by one 0.01 s frame; the
  // tolerance is that plus a little for rounding.
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_NEAR(shown[i] - shown[i - 1], 0.1, 0.0101) << i;
  for (auto& o : p.pooledObjects) EXPECT_FALSE(o->activeSelf()) << "every pickup has landed";
}

TEST_F(MoneyShowerTest, LaterLevelsGiveMorePickupsCloserTogether) {
  MoneyPool& p = setUpShower(12);
  SA::SaveData->level = 16;
  double start = world->time().time;
  // 33 gaps of 1.6 / 17, about 0.094 s each, take about 3.1 s. The 800 frames of 0.005 s cover 4
  // s, so the shower finishes in time. Twelve objects are enough because landed pickups are taken
  // again.
  auto shown = runShower(p, 0.005f, 800);
  ASSERT_EQ(shown.size(), 34u);
  const double spacing = 1.6 / 17;
  EXPECT_NEAR(shown.back() - start, 33 * spacing, 0.1);
}

TEST_F(MoneyShowerTest, PickupsAppearNearTheIconAndFlyTowardsTheCounterThenHide) {
  MoneyPool& p = setUpShower(12);
  SA::SaveData->level = 0;  // two pickups
  gm->startRoutine(gm->spawnMoney());
  SceneObject* first = p.pooledObjects[0].get();
  ASSERT_TRUE(first->activeSelf());
  Vec3 start = first->transform().position();
  // The icon is at the origin, so the length of the position is the distance from the icon: a
  // pickup starts at most 100 units away.
  EXPECT_LE(glm::length(start), 100.f + 1e-3f);
  frames(12, 0.01f);  // 0.12 s: about half way
  Vec3 mid = first->transform().position();
  Vec3 target = counter->transform().position();
  EXPECT_LT(glm::length(target - mid), glm::length(target - start));
  // Together with the 12 frames before, this makes 0.32 s, by which time the flight is over and
  // the pickup is hidden.
  frames(20, 0.01f);
  EXPECT_FALSE(first->activeSelf());
}

// An empty-handed request ends the shower for good; it does not wait for a pickup to land. The run
// lasts a full second, so a resumed shower would show up as further entries.
TEST_F(MoneyShowerTest, ShowerEndsWhenThePoolHasNoFreePickup) {
  MoneyPool& p = setUpShower(1);
  SA::SaveData->level = 3;  // would give 8 pickups
  auto shown = runShower(p, 0.01f, 100);
  EXPECT_EQ(shown.size(), 1u);  // the second step finds the only pickup still flying
}

TEST_F(MoneyShowerTest, PickupWhoseFlightEndedIsTakenAgainFirst) {
  MoneyPool& p = setUpShower(3);
  SceneObject* o0 = p.pooledObjects[0].get();
  SceneObject* o1 = p.pooledObjects[1].get();
  SceneObject* o2 = p.pooledObjects[2].get();
  o0->setActive(true);
  o1->setActive(true);
  o2->setActive(true);
  o1->setActive(false);  // its flight has ended while 0 and 2 still fly
  EXPECT_EQ(p.GetPooledObject(), o1);
}

// ---- tutorial, bursts and slow motion

class TutorialTest : public LevelFlowTest {
 protected:
  Tutorial& tutorial(int hints) {
    SceneObject& o = world->createObject("Tutorial");
    auto& t = o.addComponent<Tutorial>();
    for (int i = 0; i < hints; ++i) {
      SceneObject& h = world->createObject("Hint " + std::to_string(i));
      // Hints start hidden because NextTutorial is expected to be what shows them.
      h.setActive(false);
      t.tutorials.emplace_back(&h);
    }
    return t;
  }
  std::vector<bool> shown(const Tutorial& t) {
    std::vector<bool> out;
    for (auto& h : t.tutorials) out.push_back(h->activeSelf());
    return out;
  }
};

// The step starts at -1 and goes up by one with each call; the hint at that index is shown and the
// previous one hidden. With three hints, the fourth call (step 3) hides the last one, and the
// fifth only raises the step to 4.
TEST_F(TutorialTest, HintsStepThroughOnTheFirstLevel) {
  SA::SaveData->level = 0;
  Tutorial& t = tutorial(3);
  EXPECT_EQ(Tutorial::scr.get(), &t);
  EXPECT_EQ(t.tutorialStep(), -1);
  const std::vector<std::vector<bool>> expected = {
      {true, false, false}, {false, true, false}, {false, false, true}, {false, false, false}, {false, false, false}};
  for (std::size_t call = 0; call < expected.size(); ++call) {
    t.NextTutorial();
    EXPECT_EQ(shown(t), expected[call]) << "call " << call + 1;
    EXPECT_EQ(t.tutorialStep(), int(call));
  }
}

// On a saved level other than 0 a call returns without even counting, so the step stays -1. On
// level 0 an empty list is allowed, and two calls take the step from -1 to 1.
TEST_F(TutorialTest, OtherLevelsChangeNothingAndAnEmptyListOnlyCounts) {
  SA::SaveData->level = 1;
  Tutorial& t = tutorial(2);
  t.NextTutorial();
  EXPECT_EQ(t.tutorialStep(), -1);
  EXPECT_EQ(shown(t), (std::vector<bool>{false, false}));
  SA::SaveData->level = 0;
  Tutorial& none = tutorial(0);
  none.NextTutorial();
  none.NextTutorial();
  EXPECT_EQ(none.tutorialStep(), 1);
}

TEST_F(LevelFlowTest, BurstTakesTheGivenColourForNewParticles) {
  SceneObject& burst = world->createObject("Burst");
  auto& a = burst.addComponent<engine::ParticleSystem>();
  SceneObject& child = world->createObject("Sparks", &burst);
  auto& b = child.addComponent<engine::ParticleSystem>();
  auto& vfx = burst.addComponent<VFXColor>();
  const engine::Color red{1, 0.2f, 0.1f, 1};
  vfx.ChangeColor(red);  // empty list: nothing happens
  EXPECT_NE(a.startColor, red);
  // Only the systems in this list are coloured. The burst's own system was left alone above while
  // the list was empty, and the child is reached because it is listed, not because of its place in
  // the hierarchy.
  vfx.particles = {&a, &b};
  vfx.ChangeColor(red);
  EXPECT_EQ(a.startColor, red);
  EXPECT_EQ(b.startColor, red);
}

// Two controls share the world's clock. The toggler writes only `timeScale`, whereas SetSlowMotion
// writes `timeScale` and `fixedDeltaTime` together, so only SetSlowMotion(false) brings the normal
// fixed step back.
TEST_F(LevelFlowTest, SlowMotionToggling) {
  auto& toggler = world->createObject("Slowmo").addComponent<SlowmoToggler>();
  engine::Time& time = world->time();
  toggler.Slowmo(true);
  EXPECT_EQ(time.timeScale, 0.25f);
  EXPECT_EQ(time.fixedDeltaTime, kNormalFixedStep);
  // The tie's slow motion shortens the fixed step too; the toggle leaves that step in place.
  SetSlowMotion(*world, true);
  EXPECT_EQ(time.timeScale, 0.25f);
  // This is a quarter of the normal 1/60 s step, in line with the time scale. The comparison is
  // exact, so a change in how the step is computed can fail here by a single rounding.
  EXPECT_EQ(time.fixedDeltaTime, 0.0041666673f);
  toggler.Slowmo(false);
  EXPECT_EQ(time.timeScale, 1.f);
  EXPECT_EQ(time.fixedDeltaTime, 0.0041666673f);
  SetSlowMotion(*world, false);
  EXPECT_EQ(time.timeScale, 1.f);
  EXPECT_EQ(time.fixedDeltaTime, 0.01666667f);
}

// ---- level markers

TEST_F(LevelFlowTest, MarkersMakeTheirTemplatesInPlaceAndNestInsideThem) {
  world->resources().add("Props/Box", objectTemplate("Box", {{"scale", {2, 2, 2}}}));
  world->resources().add("Props/Ball", objectTemplate("Ball"));
  auto level = std::make_shared<engine::Template>();
  level->name = "Marker Level";
  level->objects = nlohmann::json::parse(R"([
    { "name": "Level",
      "children": [
        { "name": "Box Marker", "position": [1, 0, 5], "rotation": [0, 90, 0],
          "components": [ { "type": "LevelSpawnPoint", "templateName": "Props/Box" } ],
          "children": [
            { "name": "Ball Marker", "position": [0, 1, 0],
              "components": [ { "type": "LevelSpawnPoint", "templateName": "Props/Ball" } ] } ] },
        { "name": "Lost Marker",
          "components": [ { "type": "LevelSpawnPoint", "templateName": "Props/Nothing" } ] } ] } ])");
  SceneObject* root = world->instantiate(*level);
  ASSERT_NE(root, nullptr);
  // The markers replace themselves within this first frame; the checks below look at the finished
  // hierarchy.
  frames(1);
  SceneObject* box = world->find("Box");
  ASSERT_NE(box, nullptr);
  // The made object takes over the marker's place: the same parent, position and rotation. Scale
  // is the exception and comes from the template.
  EXPECT_EQ(box->transform().parent(), &root->transform());
  EXPECT_NEAR(glm::length(box->transform().position() - Vec3(1, 0, 5)), 0.f, 1e-4f);
  EXPECT_NEAR(box->transform().eulerAngles().y, 90.f, 1e-3f);
  EXPECT_EQ(box->transform().localScale(), Vec3(2));  // the template keeps its scale
  SceneObject* ball = world->find("Ball");
  ASSERT_NE(ball, nullptr);
  // The inner marker was a child of the box marker. Its ball ends up under the box that replaced
  // that marker, so nested content survives the marker's removal.
  EXPECT_EQ(ball->transform().parent(), &box->transform());
  EXPECT_EQ(world->find("Box Marker"), nullptr);
  // A marker whose template cannot be found is removed too, and the error names both the marker
  // and the path.
  EXPECT_EQ(world->find("Lost Marker"), nullptr);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "Lost Marker"), 1);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "Props/Nothing"), 1);
}

TEST_F(LevelFlowTest, MarkersOverrideFieldsOfWhatTheyMakeAndNothingElse) {
  world->resources().add("Props/Settings",
                         objectTemplate("Settings", {{"components", {{{"type", "LevelSettings"}, {"mergePopAmount", 2}}}}}));
  auto level = std::make_shared<engine::Template>();
  level->name = "Override Level";
  level->objects = nlohmann::json::parse(R"([
    { "name": "Level",
      "children": [
        { "name": "Deep Marker", "components": [ { "type": "LevelSpawnPoint", "templateName": "Props/Settings",
            "overrides": { "LevelSettings": { "mergePopAmount": 5, "mergeSameColor": true } } } ] },
        { "name": "Plain Marker", "components": [ { "type": "LevelSpawnPoint", "templateName": "Props/Settings" } ] },
        { "name": "Wrong Marker", "components": [ { "type": "LevelSpawnPoint", "templateName": "Props/Settings",
            "overrides": { "Crate": { "blob": null } } } ] } ] } ])");
  ASSERT_NE(world->instantiate(*level), nullptr);
  frames(1);
  std::vector<LevelSettings*> made = world->findComponents<LevelSettings>();
  // The marker with the unusable override still makes its object; only the override is dropped,
  // with one error.
  ASSERT_EQ(made.size(), 3u);
  // A multiset compares the values whatever order findComponents returns them in, and keeps the
  // two equal ones.
  std::multiset<int> depths;
  int sameColour = 0;
  for (LevelSettings* m : made) {
    depths.insert(m->mergePopAmount);
    sameColour += m->mergeSameColor;
  }
  // The overridden copy and two plain ones: the template itself is untouched.
  EXPECT_EQ(depths, (std::multiset<int>{2, 2, 5}));
  EXPECT_EQ(sameColour, 1);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "Wrong Marker"), 1);
  EXPECT_EQ(capture->count(engine::LogLevel::error), 1);
}

TEST_F(LevelFlowTest, ShippedLevelsAndArenaLoadWithoutErrors) {
  // The game's own files: every level template and the arena scene read cleanly.
  auto files = std::make_unique<engine::World>(engine::WorldConfig{std::string(KM_SOURCE_DIR) + "/assets", 1});
  for (int n = 1; n <= 24; ++n) {
    auto t = files->resources().load<engine::Template>(LevelSpawnManager::templatePath(n));
    ASSERT_TRUE(t) << "level " << n;
    EXPECT_FALSE(t->objects.empty());
  }
  // The capture made in SetUp also hears this second world, so an error logged while any of the 24
  // templates loads fails the test.
  EXPECT_EQ(capture->count(engine::LogLevel::error), 0);
}

}  // namespace
