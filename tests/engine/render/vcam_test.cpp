// The main camera follows the live virtual camera and blends between them, ending exactly at
// the camera it blends to.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/packages/water/water.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"

using namespace engine;

namespace {

// Steps a headless world and compares the main camera's pose and field of view with the virtual
// cameras that drive it. The fixture puts a Camera and a CameraBrain on one object and adds two
// virtual cameras; switching the higher-priority one's object on or off changes which is live. A
// change shows in the main camera once the world has stepped, so tests make the change, step, then
// read the main camera's transform. The water and screen-fit tests build their own World, since
// they need other systems or another screen size.
class VirtualCameras : public ::testing::Test {
 protected:
  VirtualCameras() {
    registerRender(world, true, 450, 800);
    registerVirtualCameras(world);
    SceneObject& c = world.createObject("Main Camera");
    main = &c.addComponent<Camera>();
    brain = &c.addComponent<CameraBrain>();
    // One second is 60 steps of 1/60 s; the step counts in the blend tests are based on this.
    brain->blendTime = 1;
    shoot = &vcam("Shoot Cam", {0.3f, 7.1f, -11.7f}, 10);
    merge = &vcam("Merge Cam", {4.9f, 2.3f, 3.3f}, 20);
    // Starts switched off, so the first step has just the shoot camera to pick although this one
    // has the higher priority.
    merge->object().setActive(false);
  }
  // Cameras made here share one rotation, so a blend between two of them shows in position alone
  // unless a test sets lookAt.
  VirtualCamera& vcam(const char* name, const Vec3& p, int priority) {
    SceneObject& o = world.createObject(name);
    o.transform().setPosition(p);
    o.transform().setRotation(euler(20, 10, 0));
    auto& v = o.addComponent<VirtualCamera>();
    v.priority = priority;
    return v;
  }
  Vec3 at() const { return main->transform().position(); }
  World world;
  Camera* main = nullptr;
  CameraBrain* brain = nullptr;
  VirtualCamera* shoot = nullptr;
  VirtualCamera* merge = nullptr;
};

}  // namespace

TEST_F(VirtualCameras, CutsToTheFirstAndBlendsToAHigherPriorityEndingExactlyThere) {
  world.step(1.f / 60.f);
  EXPECT_EQ(at(), shoot->transform().position());  // the first camera is cut to
  EXPECT_EQ(main->transform().rotation(), shoot->transform().rotation());

  merge->object().setActive(true);
  world.stepFrames(30);  // half of the blend
  auto* sys = VirtualCameraSystem::of(world);
  EXPECT_TRUE(sys->isBlending());
  EXPECT_EQ(sys->activeCamera(), merge);
  Vec3 a = shoot->transform().position(), b = merge->transform().position();
  Vec3 mid = at();
  EXPECT_GT(glm::distance(mid, a), 0.2f);
  EXPECT_GT(glm::distance(mid, b), 0.2f);
  // Together with the 30 steps above this makes 61, one more than the blend's 60, which leaves
  // room for the step that starts it.
  world.stepFrames(31);
  EXPECT_FALSE(sys->isBlending());
  EXPECT_EQ(at(), b);  // exactly, not nearly

  // Switching the close-up off blends back; the camera ends exactly at the shoot camera.
  merge->object().setActive(false);
  world.step(1.f / 60.f);
  // One step into the way back the camera must not be at the shoot camera yet; otherwise a plain
  // cut would pass the checks below.
  EXPECT_NE(at(), a);
  world.stepFrames(61);
  EXPECT_EQ(at(), a);
  EXPECT_LT(glm::dot(at() - a, at() - a), 1e-10f);
}

TEST_F(VirtualCameras, EasesInAndOut) {
  world.step(1.f / 60.f);
  merge->object().setActive(true);
  world.step(1.f / 60.f);  // the blend starts here
  Vec3 a = shoot->transform().position(), b = merge->transform().position();
  float total = glm::distance(a, b);
  std::vector<float> progress;
  for (int i = 0; i < 60; ++i) {
    // Entry i is taken i + 1 steps after the blend began, so progress[29] is at 30 of 60 steps,
    // half of the time.
    world.step(1.f / 60.f);
    progress.push_back(glm::distance(a, at()) / total);
  }
  float firstStep = progress[1] - progress[0], middleStep = progress[30] - progress[29];
  float lastStep = progress[58] - progress[57];
  // At constant speed every step would cover 1/60 of the way and the first would equal the middle
  // one; requiring less than a quarter of it rules out a linear blend.
  EXPECT_LT(firstStep, middleStep / 4);
  EXPECT_LT(lastStep, middleStep / 4);
  EXPECT_NEAR(progress[29], 0.5f, 0.03f);
}

TEST_F(VirtualCameras, BlendTimeRunsOnGameTimeUnlessToldOtherwise) {
  world.step(1.f / 60.f);
  world.time().timeScale = 0.25f;
  merge->object().setActive(true);
  world.stepFrames(62);  // 1 real second is only a quarter of the blend
  EXPECT_TRUE(VirtualCameraSystem::of(world)->isBlending());
  // 62 + 240 steps at a quarter speed are about 1.26 s of game time, past the one-second blend.
  world.stepFrames(4 * 60);
  EXPECT_EQ(at(), merge->transform().position());

  brain->ignoreTimeScale = true;
  merge->object().setActive(false);
  // The time scale is still 0.25, so these 62 steps are just 0.26 s of game time; arriving by now
  // proves that the blend counts unscaled time.
  world.stepFrames(62);
  EXPECT_EQ(at(), shoot->transform().position());
}

TEST_F(VirtualCameras, LookAtTurnsTheViewAndZeroBlendTimeCuts) {
  SceneObject& target = world.createObject("Target");
  // Ten units ahead of the merge camera, 2.3 below it and at the same x, so the direction to it
  // has no sideways part, unlike the camera's own rotation with its yaw of 10.
  target.transform().setPosition({4.9f, 0, 13.3f});
  merge->lookAt = &target;
  merge->fieldOfView = 40;
  brain->blendTime = 0;
  // Makes the shoot camera live first, so the next step tests a switch between two cameras and not
  // the initial cut.
  world.step(1.f / 60.f);
  merge->object().setActive(true);
  world.step(1.f / 60.f);
  EXPECT_EQ(at(), merge->transform().position());
  Vec3 f = main->transform().forward();
  Vec3 want = glm::normalize(target.transform().position() - merge->transform().position());
  EXPECT_NEAR(glm::dot(f, want), 1.f, 1e-5f);
  EXPECT_FLOAT_EQ(main->fieldOfView, 40);
}

TEST(WaterCamera, AsksItsCameraForDepthTextures) {
  World world;
  registerRender(world, true, 450, 800);
  registerWater(world);
  SceneObject& c = world.createObject("Main Camera");
  auto& cam = c.addComponent<Camera>();
  EXPECT_EQ(cam.depthTextureMode, depth_texture::none);
  // No step runs in this test: both depth flags are expected as soon as the component has been
  // added.
  c.addComponent<WaterCamera>();
  EXPECT_TRUE(cam.depthTextureMode & depth_texture::depth);
  EXPECT_TRUE(cam.depthTextureMode & depth_texture::depthNormals);
  SceneObject& pond = world.createObject("Pond");
  pond.addComponent<WaterSurface>();
  SceneFrame f = RenderSystem::of(world)->buildFrame(cam, false);
  EXPECT_TRUE(f.depthTexture);
  ASSERT_EQ(f.items.size(), 1u);
  EXPECT_EQ(f.items[0].shading, Shading::water);
  EXPECT_TRUE(f.items[0].transparent);
}

// A view framed for 9:16 keeps its horizontal angle on taller screens and its vertical angle on
// wider ones, so a tall phone does not lose the sides of the field.
struct FitCase {
  int width, height;
};

class VirtualCameraFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(VirtualCameraFit, KeepsTheHorizontalAngleOnNarrowerScreens) {
  World world;
  registerRender(world, true, GetParam().width, GetParam().height);
  registerVirtualCameras(world);
  Camera& main = world.createObject("Main Camera").addComponent<Camera>();
  auto& v = world.createObject("Shoot Cam").addComponent<VirtualCamera>();
  v.fieldOfView = 60;
  v.designAspect = 0.5625f;
  world.step(1.f / 60.f);

  float aspect = float(GetParam().width) / float(GetParam().height);
  // Turns a vertical angle into the horizontal one for aspect a. 60 degrees at 0.5625: tan(30) x
  // 0.5625 is 0.325, whose arctangent doubled is about 36 degrees.
  auto horizontal = [](float verticalDegrees, float a) {
    return glm::degrees(2.f * std::atan(std::tan(glm::radians(verticalDegrees) / 2.f) * a));
  };
  // At 360 x 800 the aspect is 0.45, and keeping those 36 degrees across takes a vertical angle of
  // about 71.6. At exactly 0.5625 both angles stay as given, hence GE and not GT.
  if (aspect <= 0.5625f) {
    EXPECT_NEAR(horizontal(main.fieldOfView, aspect), horizontal(60, 0.5625f), 1e-3f);
    EXPECT_GE(main.fieldOfView, 60.f);
  } else {
    EXPECT_FLOAT_EQ(main.fieldOfView, 60.f);
  }
  v.designAspect = 0;  // off: the angle as given
  world.step(1.f / 60.f);
  EXPECT_FLOAT_EQ(main.fieldOfView, 60.f);
}

// Two screens at 0.45, two at exactly the design aspect, and a square one that takes the else
// branch.
INSTANTIATE_TEST_SUITE_P(Screens, VirtualCameraFit,
                         ::testing::Values(FitCase{360, 800}, FitCase{450, 800}, FitCase{1080, 1920},
                                           FitCase{1440, 3200}, FitCase{800, 800}));

// The close-up keeps both ends of a tie in the picture however far apart they are, with the
// margin to spare, and comes no nearer than its own offset when they stand close.
TEST_F(VirtualCameras, FrameTargetsStayInViewWithTheirMargin) {
  SceneObject& look = world.createObject("Look");
  SceneObject& left = world.createObject("Left");
  SceneObject& right = world.createObject("Right");
  merge->lookAt = &look;
  merge->follow = &look;
  merge->followOffset = {0, 6.5f, -7.5f};
  merge->fieldOfView = 50;
  merge->frameTargets = {&left, &right};
  merge->frameMargin = 1.5f;
  // No blending, so the single step in each round already shows the framed position.
  brain->blendTime = 0;
  merge->object().setActive(true);
  // The offset (0, 6.5, -7.5) is about 9.92 long, the nearest the camera may come.
  const float ownDistance = glm::length(merge->followOffset);
  for (float spread : {0.5f, 4.f, 12.f, 20.f}) {
    // Across the view and a little along it, around a look point off the origin.
    Vec3 centre(3, 0, 9);
    look.transform().setPosition(centre);
    left.transform().setPosition(centre + Vec3(-spread / 2, 0.5f, spread / 5));
    right.transform().setPosition(centre + Vec3(spread / 2, 1.5f, -spread / 5));
    world.step(1.f / 60.f);
    float distance = glm::distance(at(), centre);
    EXPECT_GE(distance, ownDistance - 1e-3f) << "spread " << spread;
    if (spread < 1) {
      EXPECT_NEAR(distance, ownDistance, 1e-3f);
    }
    // Points one margin beside each target are still on the screen.
    Vec3 side = main->transform().right() * merge->frameMargin * 0.99f;
    // Tests 0.99 of the margin, so rounding at the screen edge does not fail a correct fit.
    for (SceneObject* t : {&left, &right})
      for (Vec3 p : {t->transform().position() - side, t->transform().position() + side}) {
        Vec3 s = main->worldToScreenPoint(p);
        // Depth is checked too, because a point behind the camera can still project to x and y
        // inside the 450 x 800 screen.
        EXPECT_GT(s.z, 0) << "spread " << spread;
        EXPECT_GE(s.x, 0) << "spread " << spread;
        EXPECT_LE(s.x, 450) << "spread " << spread;
        EXPECT_GE(s.y, 0) << "spread " << spread;
        EXPECT_LE(s.y, 800) << "spread " << spread;
      }
    Vec3 f = main->transform().forward();
    EXPECT_NEAR(glm::dot(f, glm::normalize(centre - at())), 1.f, 1e-5f);
  }
}

TEST_F(VirtualCameras, AShakeJittersTheCameraAndEndsExactlyOnTheView) {
  world.step(1.f / 60.f);
  // 0.25 s is 15 steps; the 12 in the loop fall inside the shake and the 4 after it carry the time
  // past its end.
  brain->shake(0.3f, 0.25f);
  float moved = 0;
  for (int i = 0; i < 12; ++i) {
    world.step(1.f / 60.f);
    moved = std::max(moved, glm::distance(at(), shoot->transform().position()));
    EXPECT_LE(glm::distance(at(), shoot->transform().position()), 0.3f * 1.35f);
  }
  // Without a lower bound, a shake that never moved the camera would pass the limit in the loop.
  EXPECT_GT(moved, 0.05f);
  world.stepFrames(4);
  EXPECT_FALSE(brain->shaking());
  EXPECT_EQ(at(), shoot->transform().position());
}
