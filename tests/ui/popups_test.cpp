// Popup sequences with break points in both modes, and the pop animation's curve.
#include "tests/ui/ui_fixture.h"
#include "ui/popups.h"

namespace uitest {
namespace {

class Popups : public UiTest {
 protected:
  // A list object (inactive) with one hidden child per step; `breaks` marks break points.
  AnimationPopupList& build(int steps, std::vector<int> breaks, bool plain) {
    holder = &world->createObject("List");
    holder->setActive(false);
    list = &holder->addComponent<AnimationPopupList>();
    list->onlyAnimationList = plain;
    for (int i = 0; i < steps; ++i) {
      SceneObject& c = world->createObject(std::string(1, char('A' + i)), holder);
      c.setActive(false);
      items.push_back(&c);
      AnimationPopupList::ChildList step;
      step.child.emplace_back(&c);
      step.isBreakPoint = std::find(breaks.begin(), breaks.end(), i) != breaks.end();
      list->parentList.childList.push_back(step);
    }
    return *list;
  }
  std::string shown() const {
    std::string s;
    for (SceneObject* o : items)
      if (o->activeSelf()) s += o->name();
    return s;
  }
  // Real time passes; the time scale must not matter.
  void wait(float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += 1.f / 60) frame();
  }
  SceneObject* holder = nullptr;
  AnimationPopupList* list = nullptr;
  std::vector<SceneObject*> items;
};

TEST_F(Popups, ProgressiveListPausesAtABreakPointUntilResumed) {
  build(3, {1}, false);
  world->time().timeScale = 0;
  holder->setActive(true);
  EXPECT_EQ(shown(), "A");
  wait(0.1f);
  EXPECT_EQ(shown(), "A");
  wait(0.05f);
  EXPECT_EQ(shown(), "AB");
  EXPECT_EQ(AnimationPopupList::breakPoints.size(), 1u);
  EXPECT_EQ(capture->count(engine::LogLevel::info, "ret"), 1);
  wait(1);
  EXPECT_EQ(shown(), "AB");
  AnimationPopupList::RemoveLastBreakPoint();
  EXPECT_EQ(shown(), "ABC");
  EXPECT_TRUE(AnimationPopupList::breakPoints.empty());
  AnimationPopupList::RemoveLastBreakPoint();  // nothing paused: nothing happens
  EXPECT_EQ(shown(), "ABC");
}

TEST_F(Popups, ConsecutiveBreakPointsKeepTheListInTheStackOnce) {
  build(4, {1, 2}, false);
  holder->setActive(true);
  wait(0.2f);
  EXPECT_EQ(shown(), "AB");
  AnimationPopupList::RemoveLastBreakPoint();
  EXPECT_EQ(shown(), "ABC");
  EXPECT_EQ(AnimationPopupList::breakPoints.size(), 1u);
  AnimationPopupList::RemoveLastBreakPoint();
  EXPECT_EQ(shown(), "ABCD");
  EXPECT_TRUE(AnimationPopupList::breakPoints.empty());
}

TEST_F(Popups, PlainListIgnoresTheFirstStepsBreakPointButPausesOnLaterOnes) {
  build(3, {0}, true);
  holder->setActive(true);
  wait(0.3f);
  EXPECT_EQ(shown(), "ABC");
  EXPECT_TRUE(AnimationPopupList::breakPoints.empty());

  // Disabling hides everything and rewinds; with a break on the second step it pauses there.
  holder->setActive(false);
  EXPECT_EQ(shown(), "");
  list->parentList.childList[0].isBreakPoint = false;
  list->parentList.childList[1].isBreakPoint = true;
  holder->setActive(true);
  wait(0.3f);
  EXPECT_EQ(shown(), "AB");
  EXPECT_EQ(AnimationPopupList::breakPoints.size(), 1u);
}

TEST_F(Popups, ProgressiveListKeepsRevealedStepsAndContinuesWhereItStopped) {
  build(4, {}, false);
  holder->setActive(true);
  wait(0.13f);
  EXPECT_EQ(shown(), "AB");
  items[3]->setActive(true);  // shown by something else, not revealed by the list
  holder->setActive(false);   // cancels the pending step
  EXPECT_EQ(shown(), "AB");   // revealed steps stay, the others are hidden
  wait(0.5f);
  holder->setActive(true);    // continues at the third step at once
  EXPECT_EQ(shown(), "ABC");
  wait(0.13f);
  EXPECT_EQ(shown(), "ABCD");
}

TEST_F(Popups, ResumingAHiddenListMovesItOnWithoutRevealing) {
  build(3, {1}, false);
  holder->setActive(true);
  wait(0.2f);
  holder->setActive(false);
  AnimationPopupList::RemoveLastBreakPoint();
  EXPECT_TRUE(AnimationPopupList::breakPoints.empty());
  EXPECT_EQ(shown(), "AB");
  EXPECT_EQ(list->index(), 2);
  holder->setActive(true);
  EXPECT_EQ(shown(), "ABC");
}

TEST_F(Popups, MissingObjectIsWarnedAndSkipped) {
  build(2, {}, true);
  world->destroy(*items[0]);
  items.erase(items.begin());
  frame();
  holder->setActive(true);
  wait(0.15f);
  EXPECT_EQ(shown(), "B");
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "SA: AnimationPopupList - Null GameObject"), 1);
}

TEST_F(UiTest, PopInOvershootsAndSettlesAtFullSizeInGameTimeAndPopOutShrinksToZero) {
  SceneObject& o = world->createObject("Pop");
  o.setActive(false);
  o.transform().setLocalScale(Vec3(2));
  auto& pop = o.addComponent<AnimationPopup>();
  o.setActive(true);
  EXPECT_EQ(o.transform().localScale(), Vec3(0));
  frame(0.125f);  // curve time 0.5
  EXPECT_NEAR(o.transform().localScale().x, 2.2f, 1e-4f);
  world->time().timeScale = 0.25f;  // slow motion stretches the pop
  frame(0.125f);
  EXPECT_TRUE(pop.running());
  frames(30);
  EXPECT_FALSE(pop.running());
  EXPECT_EQ(o.transform().localScale(), Vec3(2));

  world->time().timeScale = 1;
  pop.StartPopup(true);
  frames(16);  // 0.25 s, and a frame for rounding
  EXPECT_FALSE(pop.running());
  EXPECT_EQ(o.transform().localScale(), Vec3(0));
  EXPECT_TRUE(o.activeSelf());
}

// A keyed peak or dip is the curve's extreme: smoothed tangents must not carry the curve past
// it (the default pop once swelled to 1.155 where its key says 1.1).
TEST(AnimationCurveTest, KeyedExtremesBoundTheCurve) {
  struct Case {
    std::vector<std::pair<float, float>> keys;
    float lowest, highest;
  };
  const Case cases[] = {
      {{{0, 0}, {0.5f, 1.1f}, {1, 1}}, 0, 1.1f},             // the default pop
      {{{0, 1}, {0.4f, 0.2f}, {1, 1}}, 0.2f, 1},             // a dip
      {{{0, 0}, {0.3f, 1.3f}, {0.6f, 0.9f}, {1, 1}}, 0, 1.3f},  // a peak, then a dip
      {{{0, 0}, {0.5f, 0.5f}, {1, 1}}, 0, 1},                // rising: no key is an extreme
  };
  for (const Case& c : cases) {
    AnimationCurve curve;
    for (auto [t, v] : c.keys) curve.AddKey(t, v);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i <= 1000; ++i) {
      float v = curve.Evaluate(float(i) / 1000);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, c.lowest, 1e-4f) << "keys: " << c.keys.size() << ", peak " << c.highest;
    EXPECT_NEAR(hi, c.highest, 1e-4f) << "keys: " << c.keys.size() << ", peak " << c.highest;
    for (auto [t, v] : c.keys) EXPECT_NEAR(curve.Evaluate(t), v, 1e-6f);
  }
}

}  // namespace
}  // namespace uitest
