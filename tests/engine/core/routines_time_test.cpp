// Timed routines, delayed calls, time scale and the fixed physics steps.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// Each routine writes to log on both sides of its wait, so a test can tell from one vector what
// ran inside startRoutine() and what ran in a later world.step(). Text pushed before the first
// co_await is there as soon as the routine starts; text pushed after it needs a resume.
struct Host : Component {
  KM_COMPONENT(Host)
  std::vector<std::string> log;

  Routine waitsScaled(float s) {
    log.push_back("start");
    co_await waitSeconds(s);
    log.push_back("scaled done");
  }
  Routine waitsReal(float s) {
    co_await waitRealSeconds(s);
    log.push_back("real done");
  }
  // Finishes on the third resume after the start: "tick 0" is logged at once, two resumes log
  // "tick 1" and "tick 2", and the third leaves the loop and logs "ticked".
  Routine everyFrameThrice() {
    for (int i = 0; i < 3; ++i) {
      log.push_back("tick " + std::to_string(i));
      co_await nextFrame();
    }
    log.push_back("ticked");
  }
  Routine child() {
    log.push_back("child start");
    co_await nextFrame();
    log.push_back("child end");
  }
  Routine parent() {
    log.push_back("parent start");
    co_await child();
    log.push_back("parent end");
  }
  bool flag = false;
  // The condition captures this and reads flag anew at each check, so a test can set the flag from
  // outside while the routine waits.
  Routine waitsForFlag() {
    co_await waitUntil([this] { return flag; });
    log.push_back("flag seen");
  }
};

// Counts fixed steps through a system, as physics does.
struct StepCounter : System {
  int steps = 0;
  std::vector<float> lengths;
  void fixedStep(float dt) override {
    ++steps;
    lengths.push_back(dt);
  }
};

// The member order matters: obj and host are references obtained from world, so world has to be
// declared, and so constructed, before them.
class RoutineTest : public ::testing::Test {
 protected:
  World world;
  SceneObject& obj = world.createObject("host");
  Host& host = obj.addComponent<Host>();
};

TEST_F(RoutineTest, RoutineRunsToItsFirstWaitAtOnceAndResumesOnLaterFrames) {
  host.startRoutine(host.everyFrameThrice());
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick 0"}));
  world.step(1 / 60.f);
  world.step(1 / 60.f);
  world.step(1 / 60.f);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick 0", "tick 1", "tick 2", "ticked"}));
  EXPECT_EQ(world.runningRoutineCount(), 0);
}

TEST_F(RoutineTest, ScaledWaitStretchesUnderSlowMotionRealWaitDoesNot) {
  world.time().timeScale = 0.25f;
  host.startRoutine(host.waitsScaled(0.5f));
  host.startRoutine(host.waitsReal(0.5f));
  int realFrame = -1, scaledFrame = -1;
  // The bound of 200 frames makes a wait that never ends fail the checks below instead of hanging
  // the test.
  for (int f = 1; f <= 200 && scaledFrame < 0; ++f) {
    // Each frame adds 0.1 s of real time but only 0.1 * 0.25 = 0.025 s of game time, so 0.5 s is
    // reached after 5 frames by one clock and after 20 by the other.
    world.step(0.1f);
    if (realFrame < 0 && !host.log.empty() && host.log.back() == "real done") realFrame = f;
    for (auto& l : host.log)
      if (l == "scaled done" && scaledFrame < 0) scaledFrame = f;
  }
  EXPECT_EQ(realFrame, 5);    // 0.5 s of real time
  EXPECT_EQ(scaledFrame, 20); // 0.5 s of game time at a quarter speed
}

TEST_F(RoutineTest, AwaitedRoutineRunsAsChildAndParentResumesAfterIt) {
  // The awaited child also runs up to its own first wait inside startRoutine(), which is why
  // "child start" is logged before any frame has passed.
  host.startRoutine(host.parent());
  EXPECT_EQ(host.log, (std::vector<std::string>{"parent start", "child start"}));
  world.step(1 / 60.f);
  // The parent goes on in the frame its child finishes.
  EXPECT_EQ(host.log, (std::vector<std::string>{"parent start", "child start", "child end", "parent end"}));
  EXPECT_EQ(world.runningRoutineCount(), 0);
}

TEST_F(RoutineTest, WaitUntilResumesInTheFirstFrameTheConditionHolds) {
  host.startRoutine(host.waitsForFlag());
  world.stepFrames(3);
  EXPECT_TRUE(host.log.empty());
  host.flag = true;
  world.step(1 / 60.f);
  EXPECT_EQ(host.log, (std::vector<std::string>{"flag seen"}));
}

// "tick 0" is logged before the object goes inactive and must stay the only entry even after it is
// active again. The delayed call is checked only at the end, so the test does not fix whether it
// runs during the inactive frames or after them.
TEST_F(RoutineTest, DeactivationStopsRoutinesButDelayedCallsStillRun) {
  host.startRoutine(host.everyFrameThrice());
  bool called = false;
  host.callAfter(0.1f, [&] { called = true; });
  obj.setActive(false);
  EXPECT_EQ(world.runningRoutineCount(), 0);
  world.stepFrames(10);
  obj.setActive(true);
  world.stepFrames(5);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick 0"})) << "a stopped routine never comes back";
  EXPECT_TRUE(called);
}

// The counterpart of deactivating the object: setEnabled(false) on the component leaves the
// routine running, and three frames carry it to its last entry.
TEST_F(RoutineTest, DisablingTheComponentAloneKeepsItsRoutines) {
  host.startRoutine(host.everyFrameThrice());
  host.setEnabled(false);
  world.stepFrames(3);
  EXPECT_EQ(host.log.back(), "ticked");
}

TEST_F(RoutineTest, DestructionDropsRoutinesAndDelayedCalls) {
  bool called = false;
  host.startRoutine(host.waitsScaled(0.05f));
  host.callAfter(0.05f, [&] { called = true; });
  world.destroy(obj);
  world.stepFrames(10);
  // By now obj and host refer to a destroyed object, so the checks use only the local flag and the
  // world's count.
  EXPECT_FALSE(called);
  EXPECT_EQ(world.runningRoutineCount(), 0);
}

TEST_F(RoutineTest, RoutineCannotStartOnInactiveObject) {
  obj.setActive(false);
  RoutineId id = host.startRoutine(host.everyFrameThrice());
  // A refused start gives an id that tests as false. The empty log also shows that calling
  // everyFrameThrice() only makes the Routine: its body begins in startRoutine(), not when the
  // argument is built.
  EXPECT_FALSE(id);
  EXPECT_TRUE(host.log.empty());
}

TEST_F(RoutineTest, StoppedRoutineByIdEnds) {
  RoutineId id = host.startRoutine(host.everyFrameThrice());
  host.stopRoutine(id);
  world.stepFrames(4);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick 0"}));
}

TEST_F(RoutineTest, DelayedCallsRunInOrderOfDueTimeInScaledTime) {
  std::vector<int> order;
  // Scheduled as 3, 1, 2, so running the calls in the order they were added would give a different
  // result from running them by due time.
  host.callAfter(0.3f, [&] { order.push_back(3); });
  host.callAfter(0.1f, [&] { order.push_back(1); });
  host.callAfter(0.2f, [&] { order.push_back(2); });
  world.time().timeScale = 0.5f;
  world.stepFrames(20, 0.05f);  // 0.5 s of game time
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// In a frame: the updates, then the routines, then the delayed calls, then the late updates.
struct FrameOrder : Component {
  KM_COMPONENT(FrameOrder)
  std::vector<std::string>* log = nullptr;
  void everyFrame() override { log->push_back("update"); }
  void afterEveryFrame() override { log->push_back("late"); }
  Routine waits(float s) {
    co_await waitSeconds(s);
    log->push_back("routine");
  }
};

TEST(FrameOrderTest, RoutinesDueInAFrameRunBeforeItsDelayedCalls) {
  World world;
  std::vector<std::string> log;
  auto& c = world.createObject("host").addComponent<FrameOrder>();
  // Must be set before the first step, since both frame callbacks use the pointer without a null
  // check.
  c.log = &log;
  // Scheduled in the order that would hide a swap: the delayed call first.
  c.callAfter(0.5f, [&] { log.push_back("delayed"); });
  c.startRoutine(c.waits(0.5f));
  // 0.25 + 0.25 is exactly 0.5 in binary floating point, so the routine and the delayed call both
  // fall due in the second frame with no rounding to separate them.
  world.step(0.25f);
  world.step(0.25f);
  EXPECT_EQ(log, (std::vector<std::string>{"update", "late", "update", "routine", "delayed", "late"}));
}

struct FixedCase {
  float timeScale;
  float fixedStep;
  float frame;
  int frames;
  int expectedSteps;
};

class FixedStepTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedStepTest, StepsFollowScaledTime) {
  const FixedCase& c = GetParam();
  World world;
  auto& counter = world.addSystem<StepCounter>();
  world.time().timeScale = c.timeScale;
  world.time().fixedDeltaTime = c.fixedStep;
  world.stepFrames(c.frames, c.frame);
  EXPECT_EQ(counter.steps, c.expectedSteps);
  // Time scale changes how many steps run, not their length: each step still receives the
  // configured fixed step, unscaled.
  for (float l : counter.lengths) EXPECT_FLOAT_EQ(l, c.fixedStep);
}

// The counts come from game time. 240 frames of 1/60 s at scale 0.25 make 1 s, which falls just
// short of 60 steps of 0.01666667 s and so gives 59; with the step cut to a quarter as well, the
// same second gives 239.
INSTANTIATE_TEST_SUITE_P(
    TimeScales, FixedStepTest,
    ::testing::Values(
        FixedCase{1.f, 0.01666667f, 1 / 60.f, 60, 59},          // a step a hair longer than a frame
        FixedCase{1.f, 0.01f, 0.02f, 50, 100},                  // two steps a frame
        FixedCase{0.25f, 0.0041666673f, 1 / 60.f, 240, 239},    // slow motion, shortened step
        FixedCase{0.25f, 0.01666667f, 1 / 60.f, 240, 59},       // slow motion, normal step
        FixedCase{0.f, 0.01666667f, 1 / 60.f, 100, 0},          // paused
        FixedCase{1.f, 0.01666667f, 2.f, 1, 20}));              // a long frame is capped at 1/3 s

TEST(TimeTest, FrameDurationsScaledAndRealWithCap) {
  World world;
  world.time().timeScale = 0.5f;
  world.step(0.1f);
  EXPECT_FLOAT_EQ(world.time().deltaTime, 0.05f);
  EXPECT_FLOAT_EQ(world.time().unscaledDeltaTime, 0.1f);
  world.step(1.f);
  EXPECT_FLOAT_EQ(world.time().deltaTime, 0.5f / 3.f) << "capped at a third of a second, then scaled";
  EXPECT_NEAR(world.time().time, 0.05 + 0.5 / 3.0, 1e-6);
  // The cap applies to the frame's durations but not to the real clock, which adds up the full 0.1
  // + 1.0 s.
  EXPECT_NEAR(world.time().unscaledTime, 1.1, 1e-6);
}

}  // namespace

// Systems are found by their exact class, in the world they were added to only.
struct OtherSystem : System {};
// Inherits from StepCounter so that a lookup of the base class in a world holding only this one
// can be shown to find nothing.
struct DerivedCounter : StepCounter {};

TEST(SystemLookupTest, EachWorldFindsOnlyItsOwnSystemsByExactClass) {
  World a, b;
  EXPECT_EQ(a.system<StepCounter>(), nullptr);
  auto& counter = a.addSystem<StepCounter>();
  auto& other = b.addSystem<OtherSystem>();
  auto& derived = b.addSystem<DerivedCounter>();
  EXPECT_EQ(a.system<StepCounter>(), &counter);
  EXPECT_EQ(a.system<OtherSystem>(), nullptr);
  EXPECT_EQ(a.system<DerivedCounter>(), nullptr);
  EXPECT_EQ(b.system<OtherSystem>(), &other);
  EXPECT_EQ(b.system<DerivedCounter>(), &derived);
  EXPECT_EQ(b.system<StepCounter>(), nullptr);
  // Created after the other two worlds have registered their systems, so anything remembered per
  // class rather than per world would show up here.
  World c;
  EXPECT_EQ(c.system<StepCounter>(), nullptr) << "a new world starts with none";
}
