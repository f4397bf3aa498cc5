// The executable in a real window under a virtual X server: --screenshot writes the last frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "engine/render/image_file.h"

namespace {

TEST(WindowedRun, ScreenshotIsAPortraitFrameWithThePicture) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  std::string dir = std::string(KM_BINARY_DIR) + "/e2e-shot-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string shot = dir + "/shot.png";
  std::string cmd = "xvfb-run -a -s '-screen 0 1024x1024x24' " + std::string(KM_EXECUTABLE) +
                    " --frames 90 --screenshot " + shot + " --data-dir " + dir + "/data > " + dir +
                    "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "see " << dir << "/log.txt";
  engine::Image image;
  ASSERT_TRUE(engine::readImage(shot, image));
  EXPECT_EQ(image.width, 450);
  EXPECT_EQ(image.height, 800);
  // Not blank: many distinct colours (field, fence, screens), none of them covering most of it.
  std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
  std::map<std::uint32_t, std::size_t> colours;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = image.rgba.data() + i * 4;
    ++colours[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
  }
  EXPECT_GT(colours.size(), 200u);
  for (auto& [colour, count] : colours) EXPECT_LT(double(count) / double(pixels), 0.5) << std::hex << colour;
  std::filesystem::remove_all(dir);
}

}  // namespace
