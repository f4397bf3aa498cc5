// Camera control through injected input: pointer deltas on a reference screen, a drag that
// turns the view by the angle it asks, the bounds, the snap to a stickman held still, and the
// switch between the shooting view and the merge close-up that gates the shots.
#include <cmath>

#include "tests/gameplay/shooting_fixture.h"

namespace shootingtest {
namespace {

class CameraControl : public ShootingTest {
 protected:
  void SetUp() override {
    ShootingTest::SetUp();
    world->createObject("Settings").addComponent<Settings>();
    delta = &world->createObject("Delta").addComponent<DeltaScript>();
    camera = &fixedCamera({0, 0, -10});
    look = &world->createObject("Look Target");
    controller = &camera->addComponent<CameraController>();
    controller->lookTarget = look;
  }
  float yaw() const {
    Vec3 f = camera->transform().forward();
    return std::atan2(f.x, f.z) * 57.2957795f;
  }
  // The two views, the main camera's brain and the switch between them, the close-up off.
  VirtualCameras& twoViews(float blendTime) {
    buildHub();
    camera->getComponent<CameraController>()->setEnabled(false);
    brain = &camera->addComponent<engine::CameraBrain>();
    brain->blendTime = blendTime;
    SceneObject& shootCam = world->createObject("Shoot Camera");
    shootCam.transform().setPosition({0, 6, -12});
    shootCam.addComponent<engine::VirtualCamera>().priority = 10;
    mergeCam = &world->createObject("Merge Camera");
    mergeCam->transform().setPosition({5, 3, 0});
    mergeCam->addComponent<engine::VirtualCamera>().priority = 20;
    auto& views = world->createObject("Views").addComponent<VirtualCameras>();
    views.mergeCam = mergeCam;
    views.shootCam = &shootCam;
    views.whenCreated();  // the references are set after creation here, as a file would have them
    return views;
  }
  DeltaScript* delta = nullptr;
  engine::CameraBrain* brain = nullptr;
  SceneObject* mergeCam = nullptr;
  SceneObject* camera = nullptr;
  SceneObject* look = nullptr;
  CameraController* controller = nullptr;
};

TEST(CameraSettings, DeltasAreInReferencePixelsTimesTheSensitivity) {
  Settings::clearFactors();
  engine::World world;
  engine::Input& input = engine::registerInput(world);
  input.setScreenSize({1080, 1920});
  world.createObject("Settings").addComponent<Settings>();
  auto& d = world.createObject("Delta").addComponent<DeltaScript>();
  auto& second = world.createObject("Delta 2").addComponent<DeltaScript>();
  EXPECT_FALSE(second.enabled());
  EXPECT_FLOAT_EQ(Settings::mulX, 720.f / 1080.f);
  EXPECT_FLOAT_EQ(Settings::mulY, 1280.f / 1920.f);
  input.feedPointerDown({100, 100});
  world.step(1.f / 60);
  EXPECT_EQ(d.deltaX, 0.f);
  input.feedPointerMove({250, 100});
  world.step(1.f / 60);
  EXPECT_NEAR(d.deltaX, 1.0f, 1e-5f);
  EXPECT_EQ(d.deltaY, 0.f);
  input.feedPointerUp({250, 100});
  world.step(1.f / 60);
  EXPECT_EQ(d.deltaX, 0.f);
  Settings::clearFactors();
}

TEST_F(CameraControl, ADragTurnsTheViewByTheAngleItAsks) {
  frame();
  EXPECT_NEAR(glm::distance(look->transform().position(), Vec3(0, 0, 15)), 0, 1e-4f);
  // 90 pixels right on a 450-wide screen: 90 * 1.6 * 0.01 = 1.44 reference units, each moving
  // the look target by 35 * (2 / 60) of itself.
  engine::PointerScript(*input).press({200, 400}).moveTo({290, 400}, 9).release().play(*world);
  frames(240);
  float dx = 1.44f * 35.f * (2.f / 60.f);
  EXPECT_NEAR(look->transform().position().x, dx, 0.03f);
  EXPECT_NEAR(yaw(), std::atan2(dx, 25.f) * 57.2957795f, 0.1f);
  EXPECT_EQ(camera->transform().position(), Vec3(0, 0, -10));  // the view only turns
}

// The same finger movement turns the view as far at any frame rate: 150 pixels right over a
// quarter of a second, on a 450-wide screen, move the look target as at 60 frames a second.
class DragAtFrameRate : public CameraControl, public ::testing::WithParamInterface<int> {};

TEST_P(DragAtFrameRate, TurnsTheViewAsFarAsAtSixty) {
  const int fps = GetParam();
  const float dt = 1.f / float(fps);
  frame(dt);
  engine::PointerScript(*input).press({150, 400}).moveTo({300, 400}, fps / 4).release().play(*world, dt);
  float dx = 150 * 1.6f * 0.01f * 35.f * (2.f / 60.f);
  EXPECT_NEAR(look->transform().position().x, dx, 1e-3f);
  frames(3 * fps, dt);  // the view catches up with the target
  EXPECT_NEAR(yaw(), std::atan2(dx, 25.f) * 57.2957795f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Rates, DragAtFrameRate, ::testing::Values(30, 60, 120, 144));

TEST_F(CameraControl, TheLookTargetStaysInBounds) {
  controller->cameraSpeed = 100;  // k above 1: the target lands on its goal every frame
  frame();
  engine::PointerScript(*input).press({10, 400}).moveTo({440, 400}, 4).hold(2).release().play(*world);
  EXPECT_FLOAT_EQ(look->transform().position().x, 45.f);
  engine::PointerScript(*input).press({225, 790}).moveTo({225, 10}, 6).release().play(*world);
  EXPECT_FLOAT_EQ(look->transform().position().z, -8.f);
  // Forward no farther than the far limit (the far end of the field), however far the drag.
  controller->farLimit = 20;
  for (int i = 0; i < 3; ++i) engine::PointerScript(*input).press({225, 10}).moveTo({225, 790}, 6).release().play(*world);
  EXPECT_FLOAT_EQ(look->transform().position().z, 20.f);
}

// Sideways the look target stays over the level's walkable ground, whatever its size and
// place: the view turns no farther than the field's edges, and a new level's field replaces
// the old one's.
TEST_F(CameraControl, TheLookTargetStaysOverTheLevelsField) {
  controller->cameraSpeed = 100;
  struct Field {
    Vec3 at, scale, size;
    float left, right;
  };
  const Field fields[] = {{{2, -0.5f, 10}, {1, 1, 1}, {12, 1, 20}, -4, 8},
                          {{-1, -0.5f, 10}, {2, 1, 1}, {15, 1, 20}, -16, 14}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.right);
    SceneObject& floor = world->createObject("Floor");
    floor.transform().setPosition(f.at);
    floor.transform().setLocalScale(f.scale);
    floor.addComponent<engine::NavMeshGeometry>().size = f.size;
    SceneObject& hole = world->createObject("Pond");  // cut out of the ground: not the field's edge
    auto& carve = hole.addComponent<engine::NavMeshGeometry>();
    carve.size = {80, 1, 4};
    carve.carve = true;
    frame();
    for (int i = 0; i < 3; ++i)
      engine::PointerScript(*input).press({10, 400}).moveTo({440, 400}, 4).hold(2).release().play(*world);
    EXPECT_NEAR(look->transform().position().x, f.right, 1e-4f);
    for (int i = 0; i < 3; ++i)
      engine::PointerScript(*input).press({440, 400}).moveTo({10, 400}, 4).hold(2).release().play(*world);
    EXPECT_NEAR(look->transform().position().x, f.left, 1e-4f);
    world->destroy(floor);
    world->destroy(hole);
    frame();
  }
}

TEST_F(CameraControl, HoldingStillOverAStickmanSnapsToItsHips) {
  buildHub();
  world->createObject("Shoot").addComponent<Shoot>();
  Stickmans& s = stickman("Target", {0, -1, 6});
  frame();
  Vec3 hips = s.hipsBone()->transform().position();
  engine::PointerScript(*input).press({225, 400}).hold(240).play(*world);
  EXPECT_LT(glm::distance(look->transform().position(), hips), 0.05f);
  // Without the stickman under the marker, holding still leaves the target where it is.
  world->destroy(s.object());
  frame();
  Vec3 at = look->transform().position();
  engine::PointerScript(*input).hold(30).play(*world);
  EXPECT_LT(glm::distance(look->transform().position(), at), 1e-4f);
}

TEST_F(CameraControl, ShotsAreAllowedOnlyBackInTheShootingView) {
  auto& views = twoViews(0.5f);
  SceneObject& aimMarker = world->createObject("Aim");
  auto& shoot = world->createObject("Shoot").addComponent<Shoot>();
  shoot.aim = &aimMarker;
  frames(3);
  EXPECT_TRUE(views.canShoot);
  EXPECT_TRUE(gun->activeSelf());
  EXPECT_TRUE(aimMarker.activeSelf());

  mergeCam->setActive(true);
  frames(2);
  EXPECT_FALSE(views.canShoot);
  EXPECT_FALSE(gun->activeSelf());
  EXPECT_FALSE(aimMarker.activeSelf());
  frames(60);
  mergeCam->setActive(false);
  frames(10);  // blending back
  EXPECT_FALSE(views.canShoot);
  EXPECT_FALSE(gun->activeSelf());
  frames(40);
  EXPECT_TRUE(views.canShoot);
  EXPECT_TRUE(gun->activeSelf());
  EXPECT_TRUE(aimMarker.activeSelf());
}

// A merge lets the close-up go, but it stays until it has been seen: the whole blend there, then
// mergeCamMinSeen at it, and at least mergeCamAfterMerge after the merge; never longer than
// mergeCamMaxHold after it, even if the camera never arrives.
TEST_F(CameraControl, TheCloseUpIsHeldUntilItHasBeenSeen) {
  auto& views = twoViews(0.5f);
  brain->ignoreTimeScale = true;
  const float seen = views.mergeCamMinSeen, after = views.mergeCamAfterMerge, most = views.mergeCamMaxHold;
  struct Case {
    const char* what;
    float blend;          // seconds to reach the close-up
    int framesToMerge;    // from the tie to the merge
    float expectHeld;     // seconds from the merge to the close-up's end
  };
  const Case cases[] = {
      {"a quick merge waits for the blend and the look", 0.5f, 6, 0.5f + seen - 6.f / 60},
      {"a long tie still shows the merge itself", 0.5f, 200, after},
      {"a close-up that is never reached ends anyway", 60.f, 6, most},
  };
  for (const Case& c : cases) {
    brain->blendTime = c.blend;
    frames(3);
    ASSERT_FALSE(mergeCam->activeSelf()) << c.what;
    views.ShowMergeCam();
    world->time().timeScale = 0.25f;  // the tie's slow motion; the hold runs on real time
    frames(c.framesToMerge);
    world->time().timeScale = 1;
    views.ReleaseMergeCam();
    int held = 0;
    while (mergeCam->activeSelf() && held < 600) {
      frame();
      ++held;
      if (mergeCam->activeSelf()) {
        EXPECT_FALSE(views.canShoot) << c.what;
      }
    }
    EXPECT_NEAR(held / 60.f, c.expectHeld, 3.f / 60) << c.what;
    frames(40);  // on the way back to the shooting view
  }
  // A tie during the hold keeps the close-up: it is no longer being let go.
  brain->blendTime = 0.5f;
  frames(60);
  views.ShowMergeCam();
  frames(60);
  views.ReleaseMergeCam();
  frames(5);
  views.ShowMergeCam();
  frames(300);
  EXPECT_TRUE(mergeCam->activeSelf());
  EXPECT_FALSE(views.mergeCamReleasing());
}

}  // namespace
}  // namespace shootingtest
