// The primary pointer, keys and typed text as components see them, frame by frame, when a
// gesture is injected the way the window loop feeds a real one.
#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/input/pointer_script.h"

using namespace engine;

namespace {

// Feeds pointer, key and text events into an Input system and checks what components and later
// systems read from it, frame by frame. Events go in through the feed calls or through a
// PointerScript that issues them a frame at a time; world.step then makes them current, and a
// Probe copies the input's answers into samples during its update. The order is therefore feed,
// step, read: one step adds one sample, and what is fed after a step shows up only in the next.
struct Sample {
  bool pressed, held, released;
  Vec2 position, delta;
};

// Records what the input says in every frame's update, as gameplay reads it.
struct Probe : Component {
  KM_COMPONENT(Probe)
  std::vector<Sample> samples;
  // Filled together with samples, so the same index in both means the same frame.
  std::vector<std::string> typed;
  void everyFrame() override {
    const Input& in = *world().system<Input>();
    samples.push_back({in.pointerPressed(), in.pointerHeld(), in.pointerReleased(), in.pointerPosition(),
                       in.pointerDelta()});
    typed.push_back(in.textTyped());
  }
};

struct InputTest : ::testing::Test {
  World world;
  // Members initialise in declaration order: the world comes before the input registered in it,
  // and the input before the probe that looks it up on every update.
  Input& input = registerInput(world);
  Probe& probe = world.createObject("Probe").addComponent<Probe>();
};

TEST_F(InputTest, DragIsPressedThenHeldThenReleasedWithMovementDeltas) {
  // The script covers five frames, and play steps the world for each; the separate step below adds
  // the sixth sample, for which nothing was fed.
  PointerScript(input).press({10, 20}).moveTo({110, 20}, 2).hold(1).release().play(world);
  world.step(1.f / 60);

  // A delta is the change since the previous frame: 60 - 10 = 50, then 110 - 60 = 50. The frame of
  // the press already counts as held, the frame of the lift no longer does.
  const Sample expected[] = {
      {true, true, false, {10, 20}, {0, 0}},      // goes down
      {false, true, false, {60, 20}, {50, 0}},    // half-way
      {false, true, false, {110, 20}, {50, 0}},   // arrives
      {false, true, false, {110, 20}, {0, 0}},    // held still
      {false, false, true, {110, 20}, {0, 0}},    // lifted
      {false, false, false, {110, 20}, {0, 0}},   // nothing afterwards
  };
  // Asserted, because the loop indexes samples by the expected count and would run past a shorter
  // vector.
  ASSERT_EQ(probe.samples.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Sample& s = probe.samples[i];
    EXPECT_EQ(s.pressed, expected[i].pressed);
    EXPECT_EQ(s.held, expected[i].held);
    EXPECT_EQ(s.released, expected[i].released);
    EXPECT_EQ(s.position, expected[i].position);
    EXPECT_EQ(s.delta, expected[i].delta);
  }
}

TEST_F(InputTest, TouchLandingFarAwayIsNoMovement) {
  // Leaves an old position behind; a delta measured from it would be (305, 395).
  input.feedPointerMove({5, 5});
  world.step(1.f / 60);
  input.feedPointerDown({300, 400});
  input.feedPointerMove({310, 400});
  world.step(1.f / 60);
  EXPECT_TRUE(probe.samples.back().pressed);
  EXPECT_EQ(probe.samples.back().delta, Vec2(10, 0));  // measured from the touch, not from (5, 5)
}

TEST_F(InputTest, TapWithinOneFrameIsPressedAndReleasedButNotHeld) {
  input.feedPointerDown({1, 2});
  // Both events fall into one step, so both edges must be reported together, while held tells the
  // state at the end of the frame.
  input.feedPointerUp({1, 2});
  world.step(1.f / 60);
  world.step(1.f / 60);
  EXPECT_TRUE(probe.samples[0].pressed);
  EXPECT_TRUE(probe.samples[0].released);
  EXPECT_FALSE(probe.samples[0].held);
  EXPECT_FALSE(probe.samples[1].pressed || probe.samples[1].released || probe.samples[1].held);
}

TEST_F(InputTest, SecondDownWhileHeldAndUpWithoutDownAreIgnored) {
  input.feedPointerUp({1, 1});
  world.step(1.f / 60);
  EXPECT_FALSE(probe.samples[0].released);
  input.feedPointerDown({1, 1});
  world.step(1.f / 60);
  input.feedPointerDown({2, 2});  // a second finger's or a duplicated event
  world.step(1.f / 60);
  // Sample 0 belongs to the stray up, sample 1 to the first down and sample 2 to the repeated one.
  EXPECT_TRUE(probe.samples[1].pressed);
  EXPECT_FALSE(probe.samples[2].pressed);
  EXPECT_TRUE(probe.samples[2].held);
}

TEST_F(InputTest, KeysAndTypedTextLastOneFrame) {
  input.feedKeyDown(int(Key::backspace));
  input.feedText("h");
  input.feedText("é");
  world.step(1.f / 60);
  EXPECT_TRUE(input.keyPressed(Key::backspace));
  EXPECT_TRUE(input.keyHeld(Key::backspace));
  EXPECT_EQ(probe.typed.back(), "hé");

  world.step(1.f / 60);
  EXPECT_FALSE(input.keyPressed(Key::backspace));
  EXPECT_TRUE(input.keyHeld(Key::backspace));
  EXPECT_EQ(probe.typed.back(), "");

  // Unlike a second pointer down, a second key down without an up in between counts as a new
  // press.
  input.feedKeyDown(int(Key::backspace));  // the platform's key repeat
  world.step(1.f / 60);
  EXPECT_TRUE(input.keyPressed(Key::backspace));

  input.feedKeyUp(int(Key::backspace));
  world.step(1.f / 60);
  EXPECT_FALSE(input.keyHeld(Key::backspace));
  EXPECT_FALSE(input.keyPressed(Key::enter));
}

TEST_F(InputTest, FedEventsWaitForTheNextFrame) {
  world.step(1.f / 60);
  input.feedPointerDown({7, 7});
  EXPECT_FALSE(input.pointerHeld());
  world.step(1.f / 60);
  EXPECT_TRUE(input.pointerHeld());
  // Takes effect at once, without a step, unlike the fed events.
  input.reset();
  EXPECT_FALSE(input.pointerHeld());
}

TEST_F(InputTest, SafeAreaIsTheWholeScreenUnlessSet) {
  input.setScreenSize({1080, 2400});
  ScreenRect whole = input.safeArea();
  EXPECT_EQ(whole.width, 1080);
  EXPECT_EQ(whole.height, 2400);
  input.setSafeArea({0, 90, 1080, 2220});
  EXPECT_EQ(input.safeArea().y, 90);
  EXPECT_EQ(input.safeArea().height, 2220);
}

// A system added after the input sees this frame's pointer in its own beginFrame.
struct EarlyReader : System {
  explicit EarlyReader(Input& in) : input(in) {}
  Input& input;
  bool sawPress = false;
  // A press is visible for one frame only, so it is latched here for the check after the step.
  void beginFrame() override { sawPress = sawPress || input.pointerPressed(); }
};

TEST(InputRegistration, RegistersOnceAndStepsBeforeLaterSystems) {
  World world;
  Input& input = registerInput(world);
  EXPECT_EQ(&registerInput(world), &input);
  auto& reader = world.addSystem<EarlyReader>(input);
  input.feedPointerDown({1, 1});
  world.step(1.f / 60);
  EXPECT_TRUE(reader.sawPress);
}

TEST(PointerScriptTest, FeedsOneFrameAtATimeForALoopThatStepsItself) {
  World world;
  Input& input = registerInput(world);
  PointerScript script(input);
  script.drag({0, 0}, {90, 30}, 3);
  EXPECT_EQ(script.framesLeft(), 5);  // down, three moves, up
  std::vector<Vec2> positions;
  // Returns false once nothing is left to feed, so the body runs five times, and stepping is left
  // to the caller.
  while (script.feedNextFrame()) {
    world.step(1.f / 60);
    positions.push_back(input.pointerPosition());
  }
  EXPECT_TRUE(script.finished());
  ASSERT_EQ(positions.size(), 5u);
  // Index 0 is the down at the start, so index 1 is a third of the way, (90 / 3, 30 / 3), and
  // index 3 the last move.
  EXPECT_EQ(positions[1], Vec2(30, 10));
  EXPECT_EQ(positions[3], Vec2(90, 30));
  EXPECT_TRUE(input.pointerReleased());
  EXPECT_FALSE(script.feedNextFrame());
}

}  // namespace
