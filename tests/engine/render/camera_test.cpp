// Camera projection and picking rays against numbers worked out by hand.
#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"

using namespace engine;

namespace {

class CameraTest : public ::testing::Test {
 protected:
  CameraTest() {
    registerRender(world, /*headless=*/true, 450, 800);
    SceneObject& o = world.createObject("Main Camera");
    cam = &o.addComponent<Camera>();
    cam->fieldOfView = 90;
  }
  World world;
  Camera* cam = nullptr;
};

void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST_F(CameraTest, ProjectsKnownPointsToPixelsFromTheBottomLeft) {
  const float aspect = 450.f / 800.f;
  EXPECT_FLOAT_EQ(cam->aspect(), aspect);
  struct Case {
    Vec3 world;
    Vec3 screen;
  } cases[] = {
      {{0, 0, 10}, {225, 400, 10}},            // straight ahead: the centre
      {{0, 10, 10}, {225, 800, 10}},           // 45 degrees up: the top edge (fov 90)
      {{0, -5, 10}, {225, 200, 10}},           // halfway down
      {{10 * aspect, 0, 10}, {450, 400, 10}},  // +x is to the right
      {{-10 * aspect, 10, 10}, {0, 800, 10}},  // top-left corner
      {{0, 0, 2}, {225, 400, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "world " << c.world.x << "," << c.world.y << "," << c.world.z);
    expectNear(cam->worldToScreenPoint(c.world), c.screen);
  }
}

TEST_F(CameraTest, FollowsItsObjectsPlacement) {
  cam->transform().setPosition({5, 2, -3});
  cam->transform().setRotation(euler(0, 90, 0));  // now looking along +x
  expectNear(cam->worldToScreenPoint({15, 2, -3}), {225, 400, 10});
  // Left-handed: a camera turned to look along +x has -z on its right.
  EXPECT_GT(cam->worldToScreenPoint({15, 2, -4}).x, 225.f);
  // Behind the camera the depth is negative.
  EXPECT_LT(cam->worldToScreenPoint({0, 2, -3}).z, 0.f);
}

TEST_F(CameraTest, RaysStartOnTheNearPlaneAndRunThroughThePixel) {
  cam->nearClipPlane = 0.5f;
  Ray centre = cam->screenPointToRay({225, 400});
  expectNear(centre.origin, {0, 0, 0.5f});
  expectNear(centre.direction, {0, 0, 1});
  Ray corner = cam->screenPointToRay({450, 800});
  expectNear(corner.direction, glm::normalize(Vec3(450.f / 800.f, 1, 1)));

  // Any pixel: a point along its ray projects back onto the same pixel.
  cam->transform().setPosition({1, 6, -8});
  cam->transform().setRotation(euler(35, -20, 0));
  cam->fieldOfView = 60;
  for (Vec2 px : {Vec2(0, 0), Vec2(10, 790), Vec2(300, 123), Vec2(449, 1)}) {
    Ray r = cam->screenPointToRay(px);
    EXPECT_NEAR(glm::length(r.direction), 1.f, 1e-5f);
    Vec3 s = cam->worldToScreenPoint(r.getPoint(17));
    EXPECT_NEAR(s.x, px.x, 1e-2f);
    EXPECT_NEAR(s.y, px.y, 1e-2f);
    // screenToWorldPoint is the inverse at that depth.
    expectNear(cam->worldToScreenPoint(cam->screenToWorldPoint({px.x, px.y, 9})), {px.x, px.y, 9}, 1e-2f);
  }
}

TEST_F(CameraTest, TheWindowSizeSetsTheAspect) {
  RenderSystem::of(world)->setScreenSize({1080, 1920});
  Vec3 s = cam->worldToScreenPoint({0, 10, 10});
  EXPECT_NEAR(s.x, 540, 1e-3f);
  EXPECT_NEAR(s.y, 1920, 1e-2f);
}

TEST_F(CameraTest, MainIsTheFirstEnabledMainCamera) {
  EXPECT_EQ(Camera::main(world), cam);
  SceneObject& other = world.createObject("Other");
  Camera& second = other.addComponent<Camera>();
  EXPECT_EQ(Camera::main(world), cam);
  cam->object().setActive(false);
  EXPECT_EQ(Camera::main(world), &second);
  second.isMain = false;
  EXPECT_EQ(Camera::main(world), nullptr);
  cam->object().setActive(true);
  EXPECT_EQ(Camera::main(world), cam);
}
