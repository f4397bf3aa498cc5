// The hints over the arena on the tutorial level, played through the real game: the drag hint
// and the close-up, the hand that shows the drag, the marker at the screen's edge.
#include "engine/navigation/navigation.h"
#include "engine/ui/canvas.h"
#include "gameplay/play_hints.h"
#include "tests/gameplay/game_play_fixture.h"

namespace playtest {
namespace {

class PlayHintsTest : public GamePlay {
 protected:
  void SetUp() override {
    GamePlay::SetUp();
    startUp();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 60; ++i) frame();
    tap(screenCentre(*button("PlayButton")));
    ASSERT_TRUE(runUntil([] { return SA::IsGame(); }, 60));
  }
  bool shown(const char* name) {
    SceneObject* o = world->find(name, true);
    EXPECT_TRUE(o) << name;
    return o && o->activeInHierarchy();
  }
  // Puts the stickman the arrow points at on the ground, `sideways` to the right of the point
  // the shooting camera looks at, and keeps it there.
  Stickmans& parkTarget(float sideways) {
    Stickmans* t = gameplay::PlayHints::pointedAt();
    EXPECT_TRUE(t);
    if (t->agent) t->agent->setEnabled(false);
    auto* cam = engine::Camera::main(*world);
    engine::Transform& c = cam->transform();
    EXPECT_LT(c.forward().y, -0.1f) << "the camera looks down at the field";
    Vec3 at = c.position() + c.forward() * (c.position().y / -c.forward().y) + c.right() * sideways;
    at.y = 0;
    t->transform().setPosition(at);
    return *t;
  }
};

TEST_F(PlayHintsTest, AnOffScreenTargetGetsAnEdgeMarkerAndAnOnScreenOneTheHandShowingTheDrag) {
  // Far to the right of the view: the marker stands on the right edge, pointing right.
  parkTarget(60);
  runUntil([] { return false; }, 10);
  ASSERT_TRUE(shown("TargetEdgeMarker"));
  EXPECT_FALSE(shown("TutorialHand"));
  Vec2 edge = screenCentre(*world->find("TargetEdgeMarker", true));
  const Vec2 screen = input->screenSize();
  EXPECT_GT(edge.x, screen.x * 0.8f);
  EXPECT_LT(edge.x, screen.x);
  Vec3 tipUp = world->find("TargetEdgeMarker", true)->transform().rotation() * Vec3(0, 1, 0);
  EXPECT_GT(tipUp.x, 0.7f) << "the marker does not point at the target";

  // In view, to the right of the aim marker: once the finger has rested, the hand drags right.
  parkTarget(3);
  runUntil([] { return false; }, 10);
  EXPECT_FALSE(shown("TargetEdgeMarker"));
  ASSERT_TRUE(runUntil([&] { return shown("TutorialHand"); }, 120));
  float leftmost = 1e9f, rightmost = -1e9f;
  for (int i = 0; i < 100; ++i, frame()) {
    if (!shown("TutorialHand")) continue;
    float x = screenCentre(*world->find("TutorialHand", true)).x;
    leftmost = std::min(leftmost, x);
    rightmost = std::max(rightmost, x);
  }
  EXPECT_GT(rightmost - leftmost, screen.x * 0.1f) << "the hand does not move";
  EXPECT_NEAR(leftmost, marker().x, 2.f) << "the drag starts under the aim marker";
  // A finger on the screen puts the hand away, and it comes back only after a rest.
  input->feedPointerDown(screen * 0.3f);
  frame();
  frame();
  EXPECT_FALSE(shown("TutorialHand"));
  input->feedPointerUp(screen * 0.3f);
  runUntil([] { return false; }, 30);
  EXPECT_FALSE(shown("TutorialHand"));
  EXPECT_TRUE(runUntil([&] { return shown("TutorialHand"); }, 120));
}

TEST_F(PlayHintsTest, TheDragHintGivesWayToTheCloseUpAndLeavesAfterTheFirstLevels) {
  runUntil([] { return false; }, 30);
  ASSERT_TRUE(shown("AimHint"));
  auto* group = world->find("AimHint", true)->getComponent<engine::CanvasGroup>();
  ASSERT_TRUE(group);
  EXPECT_FLOAT_EQ(group->alpha, 1.f);
  auto* cams = gameplay::VirtualCameras::scr.get();
  cams->mergeCam->setActive(true);  // a close-up begins
  runUntil([] { return false; }, 20);
  EXPECT_FALSE(shown("AimHint"));
  EXPECT_FALSE(shown("TargetEdgeMarker"));
  EXPECT_FALSE(shown("TutorialHand"));
  cams->mergeCam->setActive(false);
  ASSERT_TRUE(runUntil([&] { return cams->canShoot; }, 300));
  runUntil([] { return false; }, 40);
  EXPECT_TRUE(shown("AimHint"));
  EXPECT_FLOAT_EQ(group->alpha, 1.f);
  // A later level: the player knows how to aim by now.
  SA::SaveData->level = 5;
  runUntil([] { return false; }, 20);
  EXPECT_FALSE(shown("AimHint"));
}

}  // namespace
}  // namespace playtest
