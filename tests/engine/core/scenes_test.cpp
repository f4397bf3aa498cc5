// Scene loads, objects that survive them, background loads and references.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// The count is static, so it can still be read after the markers are gone, but it is shared by
// every test in the process; SceneTest sets it back to zero in SetUp().
struct Marker : Component {
  KM_COMPONENT(Marker)
  static inline int destroyed = 0;
  void whenDestroyed() override { ++destroyed; }
};

struct Loader : Component {
  KM_COMPONENT(Loader)
  bool sawOldSceneAfterRequest = false;
  void everyFrame() override {
    // The loader sits on an object that survives the load. Without this return it would ask for
    // scene 1 again in later frames and overwrite its flag with false.
    if (world().activeScene().buildIndex() != 0) return;
    world().loadScene(1);
    sawOldSceneAfterRequest = world().find("first-thing") != nullptr && world().activeScene().buildIndex() == 0;
  }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Marker::destroyed = 0;
    // The function builds the scene's content when the scene is loaded, not here: nothing exists
    // in the world until a load runs it.
    world.registerScene(0, "First", [](World& w) { w.createObject("first-thing").addComponent<Marker>(); });
    world.registerScene(1, "Game", [](World& w) { w.createObject("game-thing").addComponent<Marker>(); });
  }
  World world;
};

TEST_F(SceneTest, LoadReplacesTheSceneAtTheEndOfTheFrame) {
  world.loadSceneNow(0);
  EXPECT_EQ(world.activeScene().buildIndex(), 0);
  Ref<Marker> first(world.find("first-thing")->getComponent<Marker>());
  SceneObject& keeper = world.createObject("keeper");
  world.markSurvivesLoads(keeper);
  auto& loader = keeper.addComponent<Loader>();
  // Has to exist before the step, because the load message is written during it.
  LogCapture log;
  world.step(1 / 60.f);
  EXPECT_TRUE(loader.sawOldSceneAfterRequest) << "the request changes nothing until the frame ends";
  EXPECT_EQ(world.activeScene().buildIndex(), 1);
  EXPECT_EQ(world.activeScene().name(), "Game");
  EXPECT_TRUE(first == nullptr);
  // Exactly one: the marker of the old scene. The one created by the new scene is still alive.
  EXPECT_EQ(Marker::destroyed, 1);
  EXPECT_NE(world.find("game-thing"), nullptr);
  EXPECT_NE(world.find("keeper"), nullptr) << "marked objects survive the load";
  EXPECT_TRUE(log.contains("scene 1 \"Game\" loaded at "));
}

TEST_F(SceneTest, ChildrenOfSurvivorsSurviveAndUnknownIndexIsAnError) {
  world.loadSceneNow(0);
  SceneObject& keeper = world.createObject("keeper");
  // The kid is never marked itself; it survives only through its parent.
  world.createObject("kid", &keeper);
  world.markSurvivesLoads(keeper);
  world.loadSceneNow(1);
  EXPECT_NE(world.find("kid"), nullptr);
  LogCapture log;
  world.loadScene(7);
  // A frame of zero length still does the end-of-frame work, so pending loads and destructions go
  // through without any time passing.
  world.step(0);
  EXPECT_EQ(world.activeScene().buildIndex(), 1);
  EXPECT_EQ(log.count(LogLevel::error, "no scene with build index 7"), 1);
}

TEST_F(SceneTest, BackgroundLoadHoldsAtNineTenthsUntilActivationIsAllowed) {
  world.loadSceneNow(0);
  auto load = world.loadSceneInBackground(1);
  // Cleared before the first frame, so the load cannot activate on its own. The last tenth of the
  // progress stands for the activation, which is why one frame takes it from 0.9 to 1 once
  // allowed.
  load->allowActivation = false;
  EXPECT_FLOAT_EQ(load->progress(), 0.f);
  world.stepFrames(10);
  EXPECT_FLOAT_EQ(load->progress(), 0.9f);
  EXPECT_FALSE(load->isDone());
  EXPECT_EQ(world.activeScene().buildIndex(), 0);
  load->allowActivation = true;
  world.step(1 / 60.f);
  EXPECT_TRUE(load->isDone());
  EXPECT_FLOAT_EQ(load->progress(), 1.f);
  EXPECT_EQ(world.activeScene().buildIndex(), 1);
}

TEST(RefTest, StaleReferencesCompareEqualToNone) {
  World world;
  SceneObject& o = world.createObject("a");
  auto& m = o.addComponent<Marker>();
  Ref<SceneObject> ro(o);
  Ref<Marker> rm(m);
  Ref<Component> rc = rm;  // converts to a base reference
  Ref<SceneObject> copy = ro;
  EXPECT_TRUE(ro == copy);
  world.destroy(m);
  // Destruction is completed by the frame, so the references are checked only after it.
  world.step(0);
  EXPECT_TRUE(rm == nullptr);
  EXPECT_TRUE(rc == nullptr);
  EXPECT_EQ(rm.get(), nullptr);
  EXPECT_TRUE(ro) << "destroying a component leaves its object";
  EXPECT_EQ(o.getComponent<Marker>(), nullptr);
  world.destroy(o);
  world.step(0);
  EXPECT_FALSE(copy);
  // A reference whose object is gone equals one that never had a target.
  EXPECT_TRUE(copy == Ref<SceneObject>());
}

TEST(EventTest, SubscribersAreCalledInOrderAndClearEmpties) {
  Event<int> e;
  std::vector<int> seen;
  // Each entry is the raised value times ten plus the subscriber's number: raising 1 gives 11, 12,
  // 13, and raising 2 after the second has left gives 21, 23.
  e.subscribe([&](int v) { seen.push_back(v * 10 + 1); });
  auto id = e.subscribe([&](int v) { seen.push_back(v * 10 + 2); });
  e += [&](int v) { seen.push_back(v * 10 + 3); };
  e.raise(1);
  e.unsubscribe(id);
  e(2);
  EXPECT_EQ(seen, (std::vector<int>{11, 12, 13, 21, 23}));
  e.clear();
  e.raise(3);
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
