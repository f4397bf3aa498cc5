// Clips, controllers and the Animator on a small skeleton, driven through the real world with
// assets read from files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr float kDt = 1.f / 60.f;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Idle: Hips turned 0 -> 90 degrees about y over one second, Spine raised 0 -> 1.
// Walk: Hips held at -90 degrees about x. GetUp (one-shot, 0.5 s): Spine at y = 3.
const char* kIdle = R"({ "type": "AnimationClip",
  "curves": [
    { "path": "Hips", "rotations": [ { "time": 1, "value": [0, 90, 0] }, { "time": 0, "value": [0, 0, 0] } ] },
    { "path": "Hips/Spine", "positions": [ { "time": 0, "value": [0, 0, 0] }, { "time": 1, "value": [0, 1, 0] } ] },
    { "path": "Hips/Tail", "positions": [ { "time": 0, "value": [0, 0, 0] } ] } ] })";
const char* kWalk = R"({ "type": "AnimationClip", "length": 1,
  "curves": [ { "path": "Hips", "rotations": [ { "time": 0, "value": [-90, 0, 0] } ] } ] })";
const char* kGetUp = R"({ "type": "AnimationClip", "name": "GetUp", "length": 0.5,
  "curves": [ { "path": "Hips/Spine", "positions": [ { "time": 0, "value": [0, 3, 0] } ] } ] })";
const char* kController = R"({ "type": "AnimatorController", "defaultState": "Idle",
  "parameters": [ { "name": "isWalking" }, { "name": "onRope" } ],
  "states": [ { "name": "Idle", "clip": "Anim/Idle" },
              { "name": "Walk", "clip": "Anim/Walk", "speed": 2 },
              { "name": "GetUp", "clip": "Anim/GetUp", "loop": false },
              { "name": "Hang" } ],
  "transitions": [
    { "from": "Idle", "to": "Walk", "duration": 0.5, "conditions": [ { "parameter": "isWalking" } ] },
    { "from": "Walk", "to": "Idle", "duration": 0, "conditions": [ { "parameter": "isWalking", "value": false } ] },
    { "from": "GetUp", "to": "Idle", "duration": 0, "exitTime": 1 },
    { "from": "Any", "to": "Hang", "duration": 0, "conditions": [ { "parameter": "onRope" } ] },
    { "from": "Hang", "to": "Idle", "duration": 0, "conditions": [ { "parameter": "onRope", "value": false } ] } ] })";

// Swing (one-shot, 4 s): Hips through wide turns (170 degrees; then the short way across 180),
// two keys a hundredth of a degree apart, and a turn about two axes.
const char* kSwing = R"({ "type": "AnimationClip",
  "curves": [ { "path": "Hips", "rotations": [ { "time": 0, "value": [0, 0, 0] }, { "time": 1, "value": [0, 170, 0] },
      { "time": 2, "value": [0, -100, 0] }, { "time": 3, "value": [0, -100, 0.01] }, { "time": 4, "value": [90, 0, 45] } ] },
    { "path": "Hips/Spine", "positions": [ { "time": 0, "value": [0, 0, 0] }, { "time": 2, "value": [0, 2, 0] },
      { "time": 4, "value": [0, 2, 4] } ] } ] })";
const char* kSwinger = R"({ "type": "AnimatorController",
  "states": [ { "name": "Swing", "clip": "Anim/Swing", "loop": false } ] })";

struct Skeleton : ::testing::Test {
  // One folder per process: CTest runs the cases of this program side by side.
  static fs::path assets() {
    return fs::path(KM_BINARY_DIR) / "test-assets" / ("animation-" + std::to_string(::getpid()));
  }
  static void TearDownTestSuite() { fs::remove_all(assets()); }
  static void SetUpTestSuite() {
    write(assets() / "Anim/Idle.json", kIdle);
    write(assets() / "Anim/Walk.json", kWalk);
    write(assets() / "Anim/GetUp.json", kGetUp);
    write(assets() / "Anim/Stickman.json", kController);
    write(assets() / "Anim/Swing.json", kSwing);
    write(assets() / "Anim/Swinger.json", kSwinger);
  }

  World world{WorldConfig{assets().string()}};
  SceneObject* body = nullptr;
  Transform* hips = nullptr;
  Transform* spine = nullptr;
  Animator* anim = nullptr;

  void SetUp() override {
    registerAnimation(world);
    body = &world.createObject("Body");
    hips = &world.createObject("Hips", body).transform();
    spine = &world.createObject("Spine", &hips->object()).transform();
    anim = &body->addComponent<Animator>();
    anim->controller = world.resources().load<AnimatorController>("Anim/Stickman");
    ASSERT_TRUE(anim->controller);
  }

  // An object made where a just destroyed one was freed: a replacement made next is not at the
  // destroyed one's address, so that a pointer kept to it cannot pass for one to the new.
  void takeFreedMemory() { world.createObject("Elsewhere"); }

  // Angle in degrees between the hips' local rotation and a rotation given in Euler degrees.
  float hipsOffFrom(Vec3 eulerDegrees) const { return angleBetween(hips->localRotation(), euler(eulerDegrees)); }
};

TEST_F(Skeleton, SampledClipPosesTheBonesByPath) {
  auto idle = world.resources().load<AnimationClip>("Anim/Idle");
  ASSERT_TRUE(idle);
  EXPECT_FLOAT_EQ(idle->length, 1.f) << "length from the last key";
  struct Case {
    float time;
    float hipsYaw;
    float spineY;
  };
  for (Case c : {Case{-1, 0, 0}, Case{0, 0, 0}, Case{0.25f, 22.5f, 0.25f}, Case{0.5f, 45, 0.5f}, Case{1, 90, 1},
                 Case{3, 90, 1}}) {
    SCOPED_TRACE(c.time);
    anim->sampleClip(*idle, c.time);
    EXPECT_LT(hipsOffFrom({0, c.hipsYaw, 0}), 0.01f);
    EXPECT_NEAR(spine->localPosition().y, c.spineY, 1e-5f);
  }
  // Sampling poses local values only: the body's own placement is untouched, and a bone the
  // clip names but the skeleton lacks ("Hips/Tail") is skipped.
  body->transform().setPosition({4, 0, 0});
  idle->sampleOnto(*body, 0.5f);
  EXPECT_EQ(body->transform().position(), Vec3(4, 0, 0));
}

// The animator's pose at any time, reached forwards, backwards or by a jump, is the slerp (and
// lerp) between the keys around that time: wide turns, the short way across 180 degrees and
// keys too close for a spherical blend included. Several skeletons play the clip in one frame,
// some at the same time and more times than a clip keeps at once.
TEST_F(Skeleton, PoseAtAnyTimeIsTheBlendOfTheKeysAroundIt) {
  auto swinger = world.resources().load<AnimatorController>("Anim/Swinger");
  auto swing = world.resources().load<AnimationClip>("Anim/Swing");
  ASSERT_TRUE(swinger && swing);
  ASSERT_FLOAT_EQ(swing->length, 4.f);
  const auto& keys = swing->curves[0].rotations;
  ASSERT_EQ(keys.size(), 5u);
  struct Figure {
    Transform* hips;
    Transform* spine;
    Animator* anim;
  };
  std::vector<Figure> figures;
  for (int k = 0; k < 7; ++k) {
    SceneObject& o = world.createObject("Swinger");
    Transform& h = world.createObject("Hips", &o).transform();
    Figure f{&h, &world.createObject("Spine", &h.object()).transform(), &o.addComponent<Animator>()};
    f.anim->controller = swinger;
    f.anim->speed = 0;  // each frame poses the time it was put at
    figures.push_back(f);
  }
  const std::vector<float> times{0.5f, 0.75f, 1.f, 2.5f, 1.2f, 3.5f, 3.999f, 0.1f, 1.999f, 2.f, 2.001f, 0.f, 4.f, 3.f, 2.75f};
  for (std::size_t round = 0; round < times.size(); ++round) {
    auto timeOf = [&](std::size_t k) { return times[(round + k % 5) % times.size()]; };
    for (std::size_t k = 0; k < figures.size(); ++k) figures[k].anim->play("Swing", -1, timeOf(k) / swing->length);
    world.step(kDt);
    for (std::size_t k = 0; k < figures.size(); ++k) {
      const float t = timeOf(k);
      SCOPED_TRACE(testing::Message() << "figure " << k << " at " << t);
      std::size_t i = 0;
      while (i + 2 < keys.size() && keys[i + 1].time <= t) ++i;
      float f = std::min(1.f, (t - keys[i].time) / (keys[i + 1].time - keys[i].time));
      Quat want = glm::normalize(slerp(keys[i].value, keys[i + 1].value, f));
      Quat got = figures[k].hips->localRotation();
      EXPECT_NEAR(got.x, want.x, 1e-6f);
      EXPECT_NEAR(got.y, want.y, 1e-6f);
      EXPECT_NEAR(got.z, want.z, 1e-6f);
      EXPECT_NEAR(got.w, want.w, 1e-6f);
      Quat sampled = swing->rotationAt(swing->curves[0], t);
      EXPECT_NEAR(std::fabs(glm::dot(sampled, want)), 1.f, 1e-6f) << "sampling the clip itself gives the same";
      Vec3 at = t <= 2 ? Vec3(0, t, 0) : Vec3(0, 2, 2 * (t - 2));
      EXPECT_NEAR(glm::length(figures[k].spine->localPosition() - at), 0.f, 1e-5f);
    }
  }
}

// A bone destroyed and replaced by another of the same name is found again and animated.
TEST_F(Skeleton, ReplacedBoneIsAnimated) {
  world.stepFrames(10);
  world.destroy(spine->object());
  world.step(kDt);
  takeFreedMemory();
  Transform& again = world.createObject("Spine", &hips->object()).transform();
  world.stepFrames(20);  // half a second of Idle in all
  EXPECT_NEAR(again.localPosition().y, 0.5f, 0.02f);
}

// The same while the animator is off (as a rag-doll has it): the bones are looked at again
// when it plays next, however many frames later.
TEST_F(Skeleton, BoneReplacedWhileTheAnimatorIsOffIsAnimatedWhenItIsBackOn) {
  anim->keepStateOnDisable = true;
  world.stepFrames(12);
  anim->setEnabled(false);
  world.destroy(spine->object());
  world.stepFrames(3);
  takeFreedMemory();
  Transform& again = world.createObject("Spine", &hips->object()).transform();
  world.stepFrames(3);
  EXPECT_EQ(again.localPosition(), Vec3(0)) << "an animator that is off moves nothing";
  anim->setEnabled(true);
  world.stepFrames(6);  // 18 frames of Idle in all
  EXPECT_NEAR(again.localPosition().y, 0.3f, 0.02f);
}

TEST_F(Skeleton, ControllerListsItsClipsAndStartsInTheDefaultState) {
  auto clips = anim->clips();
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[0]->displayName(), "Idle");
  EXPECT_EQ(clips[1]->displayName(), "Walk");
  EXPECT_EQ(clips[2]->displayName(), "GetUp");
  EXPECT_TRUE(anim->isCurrentState("Idle"));
  EXPECT_FALSE(anim->isCurrentState("Idle", 1));

  LogCapture log;
  world.stepFrames(30);  // half a second of Idle
  EXPECT_LT(hipsOffFrom({0, 45, 0}), 1.f);
  EXPECT_EQ(log.count(LogLevel::warning, "animates \"Hips/Tail\", which is not below it"), 1)
      << "a bone missing from the skeleton is reported once";
  EXPECT_NEAR(spine->localPosition().y, 0.5f, 0.02f);
  world.stepFrames(45);  // loops: 1.25 s is 0.25 s into the clip
  EXPECT_NEAR(spine->localPosition().y, 0.25f, 0.02f);
}

TEST_F(Skeleton, BooleanParameterCrossFadesIntoTheNextState) {
  world.step(kDt);
  anim->setBool("isWalking", true);
  EXPECT_TRUE(anim->getBool("isWalking"));
  world.stepFrames(15);  // a quarter second into the half-second fade
  EXPECT_TRUE(anim->isInTransition());
  EXPECT_TRUE(anim->isCurrentState("Idle")) << "the state being left stays current during the fade";
  const float toWalk = hipsOffFrom({-90, 0, 0});
  EXPECT_GT(toWalk, 20.f);
  EXPECT_LT(toWalk, 80.f) << "the pose is between Idle and Walk";

  world.stepFrames(16);
  EXPECT_FALSE(anim->isInTransition());
  EXPECT_TRUE(anim->isCurrentState("Walk"));
  EXPECT_LT(hipsOffFrom({-90, 0, 0}), 0.01f);
  // Walk plays at speed 2: time in the state runs twice as fast.
  float before = anim->normalizedTime();
  world.stepFrames(6);
  EXPECT_NEAR(anim->normalizedTime() - before, 0.2f, 1e-3f);

  anim->setBool("isWalking", false);
  world.step(kDt);
  EXPECT_TRUE(anim->isCurrentState("Idle")) << "a zero-length transition switches at once";
}

// A cross-fade gives the bones the same bits whether the two clips list their curves in the
// same order or not; curves keyed in only one of the clips included.
TEST_F(Skeleton, CrossFadeIsTheSameWhateverOrderTheClipsListTheirCurvesIn) {
  const std::string from = R"({ "path": "Hips", "rotations": [ { "time": 0, "value": [0, 0, 0] }, { "time": 1, "value": [0, 90, 0] } ] },
      { "path": "Hips/Spine", "positions": [ { "time": 0, "value": [0, 0, 0] }, { "time": 1, "value": [0, 1, 0] } ] })";
  const std::string toHips = R"({ "path": "Hips", "rotations": [ { "time": 0, "value": [-90, 0, 0] }, { "time": 1, "value": [-60, 0, 0] } ],
      "positions": [ { "time": 0, "value": [0, 0.5, 0] } ] })";
  const std::string toSpine = R"({ "path": "Hips/Spine", "rotations": [ { "time": 0, "value": [0, 0, 30] } ] })";
  auto clip = [](const std::string& curves) { return R"({ "type": "AnimationClip", "length": 1, "curves": [ )" + curves + " ] }"; };
  write(assets() / "Fade/From.json", clip(from));
  write(assets() / "Fade/To.json", clip(toHips + ", " + toSpine));
  write(assets() / "Fade/ToReversed.json", clip(toSpine + ", " + toHips));
  write(assets() / "Fade/Controller.json", R"({ "type": "AnimatorController", "parameters": [ { "name": "go" } ],
    "states": [ { "name": "From", "clip": "Fade/From" }, { "name": "To", "clip": "Fade/To" },
                { "name": "ToReversed", "clip": "Fade/ToReversed" } ],
    "transitions": [ { "from": "From", "to": "To", "duration": 0.5, "conditions": [ { "parameter": "go" } ] } ] })");
  write(assets() / "Fade/ReversedController.json", R"({ "type": "AnimatorController", "parameters": [ { "name": "go" } ],
    "states": [ { "name": "From", "clip": "Fade/From" }, { "name": "ToReversed", "clip": "Fade/ToReversed" } ],
    "transitions": [ { "from": "From", "to": "ToReversed", "duration": 0.5, "conditions": [ { "parameter": "go" } ] } ] })");
  anim->controller = world.resources().load<AnimatorController>("Fade/Controller");
  SceneObject& other = world.createObject("Other");
  Transform& otherHips = world.createObject("Hips", &other).transform();
  Transform& otherSpine = world.createObject("Spine", &otherHips.object()).transform();
  auto& reversed = other.addComponent<Animator>();
  reversed.controller = world.resources().load<AnimatorController>("Fade/ReversedController");
  ASSERT_TRUE(anim->controller && reversed.controller);
  auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };

  world.stepFrames(10);
  anim->setBool("go", true);
  reversed.setBool("go", true);
  Quat last = hips->localRotation();
  for (int frame = 0; frame < 36; ++frame) {
    world.step(kDt);
    SCOPED_TRACE(frame);
    EXPECT_EQ(anim->isInTransition(), frame < 29);
    ASSERT_TRUE(sameBits(hips->localRotation(), otherHips.localRotation()));
    ASSERT_TRUE(sameBits(hips->localPosition(), otherHips.localPosition()));
    ASSERT_TRUE(sameBits(spine->localRotation(), otherSpine.localRotation()));
    ASSERT_TRUE(sameBits(spine->localPosition(), otherSpine.localPosition()));
    EXPECT_FALSE(sameBits(hips->localRotation(), last)) << "the pose moves on every frame";
    last = hips->localRotation();
  }
  EXPECT_TRUE(anim->isCurrentState("To"));
  EXPECT_NEAR(spine->localPosition().y, 0.65f, 0.02f) << "the spine keeps the position the first clip left it";
}

TEST_F(Skeleton, PlayedOneShotStateReturnsByExitTime) {
  world.stepFrames(10);
  anim->play("GetUp", -1, 0);
  EXPECT_TRUE(anim->isCurrentState("GetUp"));
  world.step(kDt);
  EXPECT_FLOAT_EQ(spine->localPosition().y, 3.f);
  world.stepFrames(20);
  anim->play("GetUp", -1, 0);  // from the start again
  EXPECT_NEAR(anim->normalizedTime(), 0.f, 1e-6f);
  anim->play("GetUp");  // already playing: goes on
  world.stepFrames(29);
  EXPECT_TRUE(anim->isCurrentState("GetUp"));
  world.stepFrames(2);  // past 0.5 s
  EXPECT_TRUE(anim->isCurrentState("Idle"));

  // "Any" reaches Hang from wherever the animator is, and does not restart it.
  anim->setBool("onRope", true);
  world.step(kDt);
  EXPECT_TRUE(anim->isCurrentState("Hang"));
  world.stepFrames(3);
  EXPECT_GT(anim->normalizedTime(), 0.04f);
  anim->setBool("onRope", false);
  world.step(kDt);
  EXPECT_TRUE(anim->isCurrentState("Idle"));
}

// A pose that stands still is held: moved by something else between frames, a bone is set back
// to the very bits its clip gives, its rotation as setLocalRotation keeps it and its position
// as the key has it.
TEST_F(Skeleton, BoneHeldStillByItsClipIsSetBackOnceMoved) {
  auto walk = world.resources().load<AnimationClip>("Anim/Walk");
  ASSERT_TRUE(walk);
  SceneObject& reference = world.createObject("Reference");
  reference.transform().setLocalRotation(walk->rotationAt(walk->curves[0], 0));
  const Quat held = reference.transform().localRotation();
  auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };

  anim->setBool("isWalking", true);
  anim->play("Walk", -1, 0);
  world.step(kDt);
  ASSERT_TRUE(sameBits(hips->localRotation(), held));
  for (Vec3 moved : {Vec3(10, 20, 30), Vec3(-90, 0, 0.001f)}) {
    hips->setLocalEulerAngles(moved);
    world.step(kDt);
    EXPECT_TRUE(sameBits(hips->localRotation(), held)) << moved.z;
    world.step(kDt);
    EXPECT_TRUE(sameBits(hips->localRotation(), held)) << moved.z;
  }
  // The same for a position, and for a bone changed back and forth within one frame.
  anim->play("GetUp", -1, 0);
  world.step(kDt);
  spine->setLocalPosition({0, 3.0001f, 0});
  world.step(kDt);
  EXPECT_TRUE(sameBits(spine->localPosition(), Vec3(0, 3, 0)));
  spine->setLocalPosition({1, 1, 1});
  spine->setLocalPosition({0, 3, 0});
  world.step(kDt);
  EXPECT_TRUE(sameBits(spine->localPosition(), Vec3(0, 3, 0)));
  EXPECT_LT(glm::length(spine->position() - (hips->position() + hips->rotation() * Vec3(0, 3, 0))), 1e-5f)
      << "world values follow";
}

TEST_F(Skeleton, DisabledAnimatorLeavesTheBonesAlone) {
  world.stepFrames(20);
  anim->setEnabled(false);
  // A rag-doll moves the bones now.
  hips->setLocalRotation(euler(10, 20, 30));
  spine->setLocalPosition({0.3f, -2, 0});
  world.stepFrames(30);
  EXPECT_LT(hipsOffFrom({10, 20, 30}), 1e-3f);
  EXPECT_EQ(spine->localPosition(), Vec3(0.3f, -2, 0));

  // The same while the object is switched off; setting parameters meanwhile is harmless.
  anim->setBool("isWalking", true);
  anim->setEnabled(true);
  EXPECT_FALSE(anim->getBool("isWalking")) << "re-enabling starts from the defaults";
  EXPECT_TRUE(anim->isCurrentState("Idle"));
  world.step(kDt);
  EXPECT_NEAR(spine->localPosition().y, 1.f / 60.f, 1e-4f) << "animated again from the start";
}

// Deactivating the animator's object stops it as disabling it does, and switched on again it
// animates again.
TEST_F(Skeleton, AnimatorOfASwitchedOffObjectLeavesTheBonesAlone) {
  world.stepFrames(20);
  body->setActive(false);
  spine->setLocalPosition({0.3f, -2, 0});
  world.stepFrames(10);
  EXPECT_EQ(spine->localPosition(), Vec3(0.3f, -2, 0));
  body->setActive(true);
  world.step(kDt);
  EXPECT_NE(spine->localPosition(), Vec3(0.3f, -2, 0));
  EXPECT_EQ(spine->localPosition().x, 0.f);
}

// States and parameters by index work as by name, past the first sixteen parameters too, and
// an index the controller lacks changes nothing.
TEST_F(Skeleton, StatesAndParametersByIndexActAsByName) {
  std::string parameters;
  for (int i = 0; i < 20; ++i) parameters += "{ \"name\": \"p" + std::to_string(i) + "\" }, ";
  write(assets() / "Anim/Many.json", R"({ "type": "AnimatorController", "defaultState": "Idle",
    "parameters": [ )" + parameters + R"({ "name": "isWalking" } ],
    "states": [ { "name": "Idle", "clip": "Anim/Idle" }, { "name": "Walk", "clip": "Anim/Walk" } ],
    "transitions": [ { "from": "Idle", "to": "Walk", "duration": 0,
                       "conditions": [ { "parameter": "p18" }, { "parameter": "isWalking" } ] } ] })");
  for (const char* controller : {"Anim/Stickman", "Anim/Many"}) {
    SCOPED_TRACE(controller);
    anim->controller = world.resources().load<AnimatorController>(controller);
    ASSERT_TRUE(anim->controller);
    const int walk = anim->stateId("Walk"), walking = anim->parameterId("isWalking");
    ASSERT_GE(walk, 0);
    ASSERT_GE(walking, 0);
    EXPECT_EQ(anim->stateId("Run"), -1);
    EXPECT_EQ(anim->parameterId("isRunning"), -1);
    world.step(kDt);
    EXPECT_TRUE(anim->isCurrentState(anim->stateId("Idle")));
    EXPECT_FALSE(anim->isCurrentState(walk));
    anim->setBool(-1, true);
    anim->setBool(1000, true);
    anim->setBool(walking, true);
    EXPECT_TRUE(anim->getBool("isWalking"));
    if (int p18 = anim->parameterId("p18"); p18 >= 0) {
      EXPECT_FALSE(anim->getBool("p17"));
      anim->setBool(p18, true);
      EXPECT_TRUE(anim->getBool("p18"));
      EXPECT_FALSE(anim->getBool("p19"));
    }
    world.stepFrames(40);  // the stickman's controller fades in for half a second
    EXPECT_TRUE(anim->isCurrentState(walk));
    EXPECT_TRUE(anim->isCurrentState("Walk"));
    EXPECT_LT(hipsOffFrom({-90, 0, 0}), 0.01f);
  }
}

TEST_F(Skeleton, ControllerFromAFileWithBrokenTransitionsKeepsTheGoodOnes) {
  write(assets() / "Anim/Broken.json", R"({ "type": "AnimatorController",
    "parameters": [ { "name": "go" } ],
    "states": [ { "name": "A", "clip": "Anim/Walk" }, { "name": "B", "clip": "Anim/Idle" } ],
    "transitions": [ { "from": "A", "to": "Nowhere", "conditions": [ { "parameter": "go" } ] },
                     { "from": "A", "to": "B", "conditions": [ { "parameter": "missing" } ] },
                     { "from": "A", "to": "B" },
                     { "from": "A", "to": "B", "duration": 0, "conditions": [ { "parameter": "go" } ] } ] })");
  LogCapture log;
  auto broken = world.resources().load<AnimatorController>("Anim/Broken");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(log.contains("Broken.json: field 'transitions[0].to': no state \"Nowhere\""));
  EXPECT_TRUE(log.contains("field 'transitions[1].conditions[0].parameter': no parameter \"missing\""));
  EXPECT_TRUE(log.contains("field 'transitions[2]': a transition needs a condition or an exit time"));
  EXPECT_EQ(log.count(LogLevel::error), 3);

  anim->controller = broken;
  EXPECT_TRUE(anim->isCurrentState("A")) << "no default state: the first";
  world.stepFrames(5);
  EXPECT_TRUE(anim->isCurrentState("A"));
  log.clear();
  anim->setBool("missing", true);
  anim->setBool("missing", true);
  anim->play("Nowhere");
  EXPECT_EQ(log.count(LogLevel::warning, "no parameter \"missing\""), 1) << "warned once per name";
  EXPECT_EQ(log.count(LogLevel::warning, "no state \"Nowhere\""), 1);
  ASSERT_FALSE(log.entries().empty());
  EXPECT_EQ(log.entries()[0].context, "Body");
  anim->setBool("go", true);
  world.step(kDt);
  EXPECT_TRUE(anim->isCurrentState("B"));
}

TEST_F(Skeleton, AnimatorComesFromATemplateFileWithItsController) {
  auto objects = nlohmann::json::parse(R"([ { "name": "Stickman", "components": [
      { "type": "Animator", "controller": "Anim/Stickman", "speed": 0.5 } ],
      "children": [ { "name": "Hips" } ] } ])");
  auto roots = buildObjects(world, objects, "stickman.json", nullptr);
  ASSERT_EQ(roots.size(), 1u);
  auto* a = roots[0]->getComponent<Animator>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->controller, anim->controller) << "assets are shared";
  EXPECT_FLOAT_EQ(a->speed, 0.5f);
  world.stepFrames(30);  // half speed: a quarter second of Idle
  EXPECT_LT(angleBetween(roots[0]->transform().find("Hips")->localRotation(), euler(0, 22.5f, 0)), 1.f);
}

}  // namespace
