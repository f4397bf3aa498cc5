// The GL back end draws a real frame: the showcase scene under a display (Xvfb when there is
// none), read back as PNG and compared with the empty sky.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/image_file.h"
#include "engine/render/render_system.h"
#include "engine/render/showcase.h"
#include "engine/render/window.h"

using namespace engine;

namespace {

// The parent run picks the folder; the run it starts under xvfb-run writes into the same one.
std::string scratch(const std::string& name) {
  const char* given = std::getenv("KM_RENDER_TEST_DIR");
  auto dir = given ? std::filesystem::path(given)
                   : std::filesystem::temp_directory_path() / ("km_render_tests-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Fraction of pixels whose colour differs from the other image's by more than `threshold`.
double differingFraction(const Image& a, const Image& b, int threshold) {
  std::size_t differ = 0, n = std::size_t(a.width) * a.height;
  for (std::size_t i = 0; i < n; ++i) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])));
    if (d > threshold) ++differ;
  }
  return double(differ) / double(n);
}

// Draws the sky alone, then the showcase, into two files. False: no GL context to be had.
bool drawBoth(const std::string& skyPath, const std::string& scenePath) {
  World world;
  registerRender(world, /*headless=*/false, 450, 800);
  auto* rs = RenderSystem::of(world);
  if (!rs || rs->headless()) return false;
  SceneObject& cam = world.createObject("Main Camera");
  cam.transform().setPosition({0, 9, -13});
  cam.transform().setRotation(lookRotation(Vec3(0, 0, 6) - Vec3(0, 9, -13)));
  cam.addComponent<Camera>();
  world.step(1.f / 60.f);
  EXPECT_TRUE(rs->captureScreenshot(skyPath));
  world.destroy(cam);
  world.step(1.f / 60.f);
  buildShowcase(world, 16);
  world.stepFrames(6);
  EXPECT_TRUE(rs->captureScreenshot(scenePath));
  return true;
}

}  // namespace

TEST(GlScreenshot, ShowcaseFrameIsDrawn) {
  std::string sky = scratch("sky.png"), scene = scratch("showcase.png");
  std::filesystem::remove(sky);
  std::filesystem::remove(scene);
  const char* display = std::getenv("DISPLAY");
  bool child = std::getenv("KM_RENDER_TEST_CHILD") != nullptr;
  if ((!display || !*display) && !child) {
    // No display: run this test again under a virtual X server.
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no display and no xvfb-run";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string cmd = "KM_RENDER_TEST_CHILD=1 KM_RENDER_TEST_DIR='" +
                      std::filesystem::path(scratch("")).parent_path().string() + "' xvfb-run -a -s '-screen 0 1024x1024x24' '" + self +
                      "' --gtest_filter=GlScreenshot.ShowcaseFrameIsDrawn > " + scratch("child.log") + " 2>&1";
    int rc = std::system(cmd.c_str());
    ASSERT_EQ(rc, 0) << "the run under xvfb-run failed; see " << scratch("child.log");
    // xvfb-run is there (the set-up script installs it), so a missing frame is a failure.
    ASSERT_TRUE(std::filesystem::exists(scene)) << "no frame was drawn under xvfb-run; see " << scratch("child.log");
  } else if (!drawBoth(sky, scene)) {
    GTEST_SKIP() << "no GL context could be had";
  }
  if (child) return;  // the parent checks the images

  Image skyImage, sceneImage;
  ASSERT_TRUE(readImage(sky, skyImage));
  ASSERT_TRUE(readImage(scene, sceneImage));
  ASSERT_EQ(sceneImage.width, 450);
  ASSERT_EQ(sceneImage.height, 800);
  ASSERT_EQ(skyImage.width, 450);
  // The sky is a gradient, not one flat colour, and not black.
  EXPECT_GT(differingFraction(skyImage, Image{450, 800, std::vector<std::uint8_t>(450 * 800 * 4, 0)}, 40), 0.99);
  // Ground, figures and props cover a good part of the frame.
  EXPECT_GT(differingFraction(sceneImage, skyImage, 30), 0.3);
}
