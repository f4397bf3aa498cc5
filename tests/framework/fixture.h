// A headless world with the framework installed, a scratch data folder and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/world.h"
#include "engine/packages/alert/alert.h"
#include "engine/packages/haptics/haptics.h"
#include "engine/services/analytics.h"
#include "engine/services/data_folder.h"
#include "framework/framework.h"
#include "framework/sa.h"

namespace fwtest {

inline std::string scratchFolder(const std::string& tag) {
  static std::mt19937_64 gen{std::random_device{}()};
  auto dir = std::filesystem::temp_directory_path() /
             ("km-" + tag + "-" + std::to_string(gen() % 1000000000ull));
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Resets every static of the framework and its services, then builds a world around a scratch
// data folder. `settings`, when given, is put into the resource store as "SettingsData".
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = scratchFolder("fw");
    StandardAssets::SA::Hide::ClearHubs();
    engine::services::resetAnalytics();
    engine::haptics::reset();
    engine::alert::setPresenter(nullptr);
    engine::alert::setUrlOpener(nullptr);
    engine::services::setDataFolder(dataDir);
    capture = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>();
    StandardAssets::registerFramework(*world, StandardAssets::FrameworkOptions{dataDir});
  }
  void TearDown() override {
    world.reset();
    capture.reset();
    StandardAssets::SA::Hide::ClearHubs();
    engine::services::resetAnalytics();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  // Settings used by the next start-up (instead of the defaults).
  std::shared_ptr<StandardAssets::SettingsData> useSettings() {
    auto s = std::make_shared<StandardAssets::SettingsData>();
    world->resources().add("SettingsData", s);
    return s;
  }
  std::string savePath() const { return dataDir + "/save.data"; }

  // Steps frames of `dt` real seconds until the game scene is active; returns the real time of
  // that moment, or -1 when it did not happen within `limit` seconds.
  double runUntilGameScene(float dt = 1.f / 60.f, double limit = 10) {
    while (world->realtimeSinceStartup() < limit) {
      world->step(dt);
      if (world->activeScene().buildIndex() == StandardAssets::kGameScene) return world->realtimeSinceStartup();
    }
    return -1;
  }

  std::string dataDir;
  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
};

}  // namespace fwtest
