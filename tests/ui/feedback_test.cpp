// The praise word: its phases in game time, the colour table, and restarts.
#include <cmath>

#include "tests/ui/ui_fixture.h"
#include "ui/feedback.h"

namespace uitest {
namespace {

class Feedback : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SceneObject& c = canvas();
    SceneObject& word = world->createObject("Praise", &c);
    word.addComponent<engine::RectTransform>();
    group = &word.addComponent<engine::CanvasGroup>();
    text = &word.addComponent<engine::Text>();
    fb = &word.addComponent<FeedbackScript>();
    fb->trScale = &word;
    fb->text = text;
    fb->cg = group;
    fb->myColors = {{"", FeedbackScript::ColorType::Blue, engine::Color(0, 0, 1, 1)},
                    {"", FeedbackScript::ColorType::White, engine::Color(1, 1, 0.9f, 1)},
                    {"", FeedbackScript::ColorType::White, engine::Color(1, 0, 0, 1)}};
    frame();  // registers itself
  }
  float scaleX() const { return fb->trScale->transform().localScale().x; }
  engine::CanvasGroup* group = nullptr;
  engine::Text* text = nullptr;
  FeedbackScript* fb = nullptr;
};

TEST_F(Feedback, PopsInSettlesHoldsAndFadesInGameTime) {
  FeedbackScript::StartText(FeedbackScript::ColorType::White, 1, 8);
  EXPECT_NE(std::find(fb->str.begin(), fb->str.end(), text->text), fb->str.end());
  EXPECT_EQ(text->color, engine::Color(1, 1, 0.9f, 1));  // the first entry of the colour
  EXPECT_EQ(scaleX(), 0);
  EXPECT_EQ(group->alpha, 1);

  frames(4, 0.025f);  // 0.1 s at 16 per second along the diagonal: not yet at 1.25
  EXPECT_EQ(fb->phase(), 0);
  EXPECT_NEAR(scaleX(), 1.6f / std::sqrt(3.f), 1e-5f);
  frames(2, 0.025f);  // 0.15 s: past 1.25 x sqrt(3) / 16 = 0.135 s
  EXPECT_EQ(fb->phase(), 1);
  EXPECT_FLOAT_EQ(scaleX(), 1.25f);
  frames(3, 0.025f);  // settles within 0.054 s
  EXPECT_EQ(fb->phase(), 2);
  EXPECT_FLOAT_EQ(scaleX(), 1);

  // Slow motion: the one-second hold lasts four real seconds.
  world->time().timeScale = 0.25f;
  frames(200, 0.0175f);  // 3.5 s real, 0.875 s of game time
  EXPECT_EQ(fb->phase(), 2);
  frames(40, 0.0175f);
  EXPECT_EQ(fb->phase(), 3);
  world->time().timeScale = 1;
  frames(10, 0.0125f);  // fade at 8 per second takes 0.125 s
  EXPECT_EQ(group->alpha, 0);
  EXPECT_FALSE(fb->animating());
  EXPECT_EQ(fb->phase(), 0);
}

TEST_F(Feedback, UnknownColourIsOpaqueBlack) {
  FeedbackScript::StartText("NICE!", FeedbackScript::ColorType::Orange, 1, 8);
  EXPECT_EQ(text->text, "NICE!");
  EXPECT_EQ(text->color, engine::Color(0, 0, 0, 1));
}

TEST_F(Feedback, ZeroHoldFadesFromTheNextFrameAndZeroFadeNeverEnds) {
  FeedbackScript::StartText("GO", FeedbackScript::ColorType::Blue, 0, 0);
  bool sawHold = false;
  for (int i = 0; i < 100 && fb->phase() != 3; ++i) {
    frame();
    sawHold = sawHold || fb->phase() == 2;
  }
  EXPECT_FALSE(sawHold);  // the hold ended in the frame that reached it
  EXPECT_EQ(fb->phase(), 3);
  EXPECT_EQ(group->alpha, 1);  // the fade begins in the next frame
  frames(120);
  EXPECT_EQ(fb->phase(), 3);
  EXPECT_EQ(group->alpha, 1);
  EXPECT_TRUE(fb->animating());
}

TEST_F(Feedback, StartDuringTheFadeRestartsFromScaleZero) {
  FeedbackScript::StartText("ONE", FeedbackScript::ColorType::Blue, 0, 4);
  frames(20);
  ASSERT_EQ(fb->phase(), 3);
  ASSERT_LT(group->alpha, 1);
  FeedbackScript::StartText("TWO", FeedbackScript::ColorType::Blue, 1, 8);
  EXPECT_EQ(group->alpha, 1);
  EXPECT_EQ(scaleX(), 0);
  EXPECT_EQ(fb->phase(), 0);
  EXPECT_EQ(text->text, "TWO");
}

TEST_F(Feedback, TimeScaleZeroFreezesTheWord) {
  FeedbackScript::StartText("WOW!", FeedbackScript::ColorType::Blue, 1, 8);
  world->time().timeScale = 0;
  frames(30);
  EXPECT_EQ(scaleX(), 0);
  EXPECT_EQ(fb->phase(), 0);
}

}  // namespace
}  // namespace uitest
