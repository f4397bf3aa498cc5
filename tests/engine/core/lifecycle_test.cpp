// The component life cycle and activation rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// Checks when the world calls a component's hooks, and in what order, as objects are switched on
// and off, paused, searched and destroyed. Recorder appends a line to this shared list from each
// of its hooks, a test drives the world with step, and the list is then compared with the expected
// sequence. Tests clear the list between phases, so that a comparison covers just the calls made
// since. Spawner, Toggler and Pauser change other components from inside a running frame, where
// the order of calls matters most.
std::vector<std::string> gCalls;

// Writes tag and event as "r:created". On an active object creation and enabling run inside
// addComponent, before a caller can set the tag, so those two lines carry the default "r".
struct Recorder : Component {
  KM_COMPONENT(Recorder)
  std::string tag = "r";
  void whenCreated() override { gCalls.push_back(tag + ":created"); }
  void whenEnabled() override { gCalls.push_back(tag + ":enabled"); }
  void beforeFirstFrame() override { gCalls.push_back(tag + ":first"); }
  void everyFrame() override { gCalls.push_back(tag + ":frame"); }
  void afterEveryFrame() override { gCalls.push_back(tag + ":late"); }
  void whenDisabled() override { gCalls.push_back(tag + ":disabled"); }
  void whenDestroyed() override { gCalls.push_back(tag + ":destroyed"); }
};

// The tag is set after addComponent returns. On an active object the log therefore reads
// "r:created" whatever tag is passed, while on an inactive one creation comes later and reads
// "x:created".
Recorder& addRecorder(SceneObject& o, std::string tag) {
  auto& r = o.addComponent<Recorder>();
  r.tag = std::move(tag);
  return r;
}

struct Spawner : Component {
  KM_COMPONENT(Spawner)
  bool done = false;
  void everyFrame() override {
    // Without this guard a new Recorder would be added in every frame, and the log of the second
    // frame would hold more than the first newcomer.
    if (done) return;
    done = true;
    auto& r = object().addComponent<Recorder>();
    r.tag = "late-comer";
  }
};

// Switches other components on or off in its own first-frame step.
struct Toggler : Component {
  KM_COMPONENT(Toggler)
  std::vector<std::pair<Component*, bool>> onFirstFrame;
  void beforeFirstFrame() override {
    gCalls.push_back("t:first");
    // Applies the entries in list order while the first-frame pass is still running. The pointers
    // are not owned, so the components must outlive that pass.
    for (auto& [c, on] : onFirstFrame) c->setEnabled(on);
  }
};

// Picks the lines that end in ":first", in the order they were logged. That ending has 6
// characters, and the size test keeps size() - 6, which is unsigned, from wrapping around on
// shorter lines.
std::vector<std::string> firstFrames() {
  std::vector<std::string> out;
  for (const std::string& s : gCalls)
    if (s.size() > 6 && s.compare(s.size() - 6, 6, ":first") == 0) out.push_back(s);
  return out;
}

class LifecycleTest : public ::testing::Test {
 protected:
  // The list is global and outlives the fixture, so lines from an earlier test would otherwise
  // count in this one.
  void SetUp() override { gCalls.clear(); }
  World world;
};

TEST_F(LifecycleTest, CreationEnablingAndFirstFrameComeInOrder) {
  SceneObject& o = world.createObject("a");
  // The tag is set after creation ran: creation runs inside addComponent.
  o.addComponent<Recorder>();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:created", "r:enabled"}));
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:first", "r:frame", "r:late"}));
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:frame", "r:late"}));
}

TEST_F(LifecycleTest, AddedToInactiveObjectWaitsForFirstActivation) {
  SceneObject& o = world.createObject("a");
  o.setActive(false);
  addRecorder(o, "x");
  world.step(1 / 60.f);
  EXPECT_TRUE(gCalls.empty()) << "nothing runs on an inactive object";
  o.setActive(true);
  // Creation and enabling run inside setActive itself, before any step, and creation comes first.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"x:created", "x:enabled"}));
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"x:first", "x:frame", "x:late"}));
}

TEST_F(LifecycleTest, ObjectStartingInactiveUnderInactiveParentGetsFirstFrameOnlyOnce) {
  SceneObject& parent = world.createObject("parent");
  SceneObject& child = world.createObject("child", &parent);
  parent.setActive(false);
  addRecorder(child, "c");
  world.step(1 / 60.f);
  parent.setActive(true);
  world.step(1 / 60.f);
  parent.setActive(false);
  // Off and on again with no step between: both changes are still reported at once, which makes
  // two enablings and one disabling in all, while creation and the first frame are not repeated.
  parent.setActive(true);
  world.step(1 / 60.f);
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "c:created"), 1);
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "c:first"), 1);
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "c:enabled"), 2);
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "c:disabled"), 1);
}

TEST_F(LifecycleTest, FirstFrameIsDelayedUntilTheComponentIsEnabled) {
  SceneObject& o = world.createObject("a");
  auto& r = addRecorder(o, "r");
  // The object is active, so the component was already created and enabled when added; switching
  // it off now leaves only its first frame waiting.
  r.setEnabled(false);
  world.step(1 / 60.f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:created", "r:enabled", "r:disabled"}));
  gCalls.clear();
  r.setEnabled(true);
  world.step(1 / 60.f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:enabled", "r:first", "r:frame", "r:late"}));
}

TEST_F(LifecycleTest, ActiveInHierarchyFollowsAncestors) {
  SceneObject& a = world.createObject("a");
  SceneObject& b = world.createObject("b", &a);
  SceneObject& c = world.createObject("c", &b);
  b.setActive(false);
  EXPECT_TRUE(a.activeInHierarchy());
  EXPECT_FALSE(c.activeInHierarchy());
  EXPECT_TRUE(c.activeSelf());
  c.setActive(false);
  b.setActive(true);
  EXPECT_FALSE(c.activeInHierarchy()) << "its own flag still holds it off";
  // Under a no inactive ancestor is left, so from here c's own flag alone decides.
  c.transform().setParent(&a.transform());
  c.setActive(true);
  EXPECT_TRUE(c.activeInHierarchy());
}

// A component switched off before its first frame and on again keeps its place among those
// waiting, whether it was off for a moment or for frames while others came.
TEST_F(LifecycleTest, FirstFramesKeepTheOrderOfCreationAcrossSwitchingOffAndOn) {
  SceneObject& o = world.createObject("o");
  auto& a = addRecorder(o, "a");
  addRecorder(o, "b");
  auto& c = addRecorder(o, "c");
  auto& d = addRecorder(o, "d");
  a.setEnabled(false);
  c.setEnabled(false);
  a.setEnabled(true);
  world.step(1 / 60.f);
  // a was off only between steps and keeps its place before b. c is still off, so its first frame
  // goes on waiting.
  EXPECT_EQ(firstFrames(), (std::vector<std::string>{"a:first", "b:first", "d:first"}));
  gCalls.clear();
  addRecorder(o, "e").setEnabled(false);
  addRecorder(o, "f");
  c.setEnabled(true);
  world.step(1 / 60.f);
  // c was switched on after f had been added, yet it runs before f because it was created earlier.
  // e is off and is left out.
  EXPECT_EQ(firstFrames(), (std::vector<std::string>{"c:first", "f:first"}));
  d.setEnabled(false);
  d.setEnabled(true);
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_TRUE(firstFrames().empty()) << "a first-frame step runs once";
}

// Switched on during a first-frame pass: one queued later than the running one still has its
// first frame in this pass, one queued earlier (passed over while off) in the next.
TEST_F(LifecycleTest, FirstFramesSwitchedOnDuringThePassRunWhereTheirPlaceIs) {
  SceneObject& o = world.createObject("o");
  auto& early = addRecorder(o, "early");
  auto& t = o.addComponent<Toggler>();
  auto& later = addRecorder(o, "later");
  auto& gone = addRecorder(o, "gone");
  early.setEnabled(false);
  later.setEnabled(false);
  // The queue is early, t, later, gone. When t runs, early's turn has passed and later's is still
  // to come, while gone is switched off just before its turn.
  t.onFirstFrame = {{&early, true}, {&later, true}, {&gone, false}};
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(firstFrames(), (std::vector<std::string>{"t:first", "later:first"}));
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(firstFrames(), (std::vector<std::string>{"early:first"}));
  // Its first frame was held back in the earlier pass but not lost, so it runs once the component
  // is on again.
  gone.setEnabled(true);
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(firstFrames(), (std::vector<std::string>{"gone:first"}));
}

TEST_F(LifecycleTest, DestructionTakesEffectAtTheEndOfTheFrame) {
  SceneObject& o = world.createObject("a");
  auto& r = addRecorder(o, "r");
  Ref<SceneObject> ref(o);
  Ref<Recorder> cref(r);
  world.step(1 / 60.f);
  gCalls.clear();
  // Only marks the object. The next step still runs its frame and removes it at the end, when both
  // the object reference and the component reference become empty.
  world.destroy(o);
  EXPECT_TRUE(ref) << "still there until the frame ends";
  world.step(1 / 60.f);
  EXPECT_FALSE(ref);
  EXPECT_TRUE(ref == nullptr);
  EXPECT_TRUE(cref == nullptr);
  // Destroyed during the previous frame's gap: this frame still updates, then disable, destroy.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:frame", "r:late", "r:disabled", "r:destroyed"}));
}

TEST_F(LifecycleTest, DestroyingAParentTakesTheChildrenAndSkipsDisableOfInactiveOnes) {
  SceneObject& p = world.createObject("p");
  SceneObject& c1 = world.createObject("c1", &p);
  SceneObject& c2 = world.createObject("c2", &p);
  addRecorder(c1, "one");
  addRecorder(c2, "two");
  c2.setActive(false);
  // Drops the lines from setting up, among them the disabling of c2. What is left to see is that
  // destruction does not report disabling a second time.
  gCalls.clear();
  world.destroy(p);
  // A step of zero length is still a whole frame: the first child gets its first frame, its update
  // and its late update before it is destroyed.
  world.step(0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"one:first", "one:frame", "one:late", "one:disabled",
                                              "one:destroyed", "two:destroyed"}));
  EXPECT_EQ(world.objectCount(), 0u);
}

// whenDestroyed is the counterpart of whenCreated: a component whose object was never active had
// no creation, so nothing is reported at its end.
TEST_F(LifecycleTest, ComponentNeverCreatedIsNotReportedDestroyed) {
  SceneObject& o = world.createObject("a");
  o.setActive(false);
  addRecorder(o, "r");
  world.destroy(o);
  world.step(0);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(LifecycleTest, ComponentEnabledDuringUpdatesStartsNextFrame) {
  world.createObject("s").addComponent<Spawner>();
  world.step(1 / 60.f);
  // The newcomer is created and enabled in the middle of the frame, under the default tag, but its
  // first frame, update and late update wait for the next step.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"r:created", "r:enabled"}));
  gCalls.clear();
  world.step(1 / 60.f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"late-comer:first", "late-comer:frame", "late-comer:late"}));
}

// A paused component is passed over by the frame loop and, resumed, runs at its old place in
// the order (not after the components that kept running); the pause outlasts disabling, and one
// paused by an earlier component in the same frame misses that frame already.
TEST_F(LifecycleTest, PausedEveryFrameKeepsItsPlaceAndOutlastsDisabling) {
  SceneObject& o = world.createObject("o");
  Recorder& a = addRecorder(o, "a");
  Recorder& b = addRecorder(o, "b");
  addRecorder(o, "c");
  world.step(1 / 60.f);
  // Runs one frame and returns just its ":frame" lines, so first frames and late updates do not
  // get into the comparisons of order.
  auto frames = [&] {
    gCalls.clear();
    world.step(1 / 60.f);
    std::vector<std::string> out;
    for (const std::string& s : gCalls)
      if (s.find(":frame") != std::string::npos) out.push_back(s);
    return out;
  };
  b.pauseEveryFrame(true);
  EXPECT_TRUE(b.everyFramePaused());
  EXPECT_EQ(frames(), (std::vector<std::string>{"a:frame", "c:frame"}));
  b.pauseEveryFrame(false);
  EXPECT_EQ(frames(), (std::vector<std::string>{"a:frame", "b:frame", "c:frame"})) << "back at its place";
  // Re-enabled, a component runs after the others, paused or not; the pause holds meanwhile.
  a.pauseEveryFrame(true);
  a.setEnabled(false);
  a.setEnabled(true);
  EXPECT_EQ(frames(), (std::vector<std::string>{"b:frame", "c:frame"})) << "still paused after re-enabling";
  a.pauseEveryFrame(false);
  // Pausing kept the place, but disabling and enabling moved a behind the others, so it now comes
  // last.
  EXPECT_EQ(frames(), (std::vector<std::string>{"b:frame", "c:frame", "a:frame"}));

  // Paused from inside the loop by a component that runs before it.
  struct Pauser : Component {
    KM_COMPONENT(Pauser)
    Component* target = nullptr;
    // Pauses the target again in each frame, so pausing one that is already paused must change
    // nothing.
    void everyFrame() override { target->pauseEveryFrame(true); }
  };
  SceneObject& p = world.createObject("p");
  SceneObject& q = world.createObject("q");
  auto& pauser = p.addComponent<Pauser>();
  Recorder& later = addRecorder(q, "later");
  pauser.target = &later;
  // Its first frame: the pauser runs first, so "later" is paused before its turn.
  EXPECT_EQ(frames(), (std::vector<std::string>{"b:frame", "c:frame", "a:frame"}));
  // The second frame shows that the pause holds after the frame in which it was set.
  EXPECT_EQ(frames(), (std::vector<std::string>{"b:frame", "c:frame", "a:frame"}));
}

TEST_F(LifecycleTest, SearchesFindComponentsDepthFirstIncludingInactiveWhenAsked) {
  SceneObject& root = world.createObject("root");
  SceneObject& a = world.createObject("a", &root);
  SceneObject& a1 = world.createObject("a1", &a);
  SceneObject& b = world.createObject("b", &root);
  auto& ra1 = addRecorder(a1, "a1");
  auto& rb = addRecorder(b, "b");
  a.setActive(false);
  // a is inactive and hides a1 below it, so the search goes on to b. With true it goes down into a
  // first and finds a1.
  EXPECT_EQ(root.getComponentInChildren<Recorder>(), &rb);
  EXPECT_EQ(root.getComponentInChildren<Recorder>(true), &ra1);
  EXPECT_EQ(root.getComponentsInChildren<Recorder>(true), (std::vector<Recorder*>{&ra1, &rb}));
  // The search upwards begins at the object itself, so a1 finds its own component.
  EXPECT_EQ(a1.getComponentInParent<Recorder>(), &ra1);
  EXPECT_EQ(&a1.transform().root(), &root.transform());
  EXPECT_EQ(root.transform().firstChild(), &a.transform());
  EXPECT_EQ(root.transform().find("a/a1"), &a1.transform());
  // The first part of the path exists but the last does not: the result is null, not the nearest
  // match.
  EXPECT_EQ(root.transform().find("a/zz"), nullptr);
}

}  // namespace
