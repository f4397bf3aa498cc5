// A headless world with input, rendering (null device), the UI toolkit, the framework and the
// UI framework installed; the framework's statics reset, default settings and a fresh save
// record in place, a scratch data folder and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/input/pointer_script.h"
#include "engine/packages/haptics/haptics.h"
#include "engine/render/render_system.h"
#include "engine/services/data_folder.h"
#include "engine/services/network.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "framework/framework.h"
#include "framework/sa.h"
#include "ui/popups.h"
#include "ui/register.h"

namespace uitest {

using namespace StandardAssets;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

inline std::string scratchFolder() {
  static std::mt19937_64 gen{std::random_device{}()};
  auto dir = std::filesystem::temp_directory_path() / ("km-ui-" + std::to_string(gen() % 1000000000ull));
  std::filesystem::create_directories(dir);
  return dir.string();
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = scratchFolder();
    SA::Hide::ClearHubs();
    AnimationPopupList::breakPoints.clear();
    engine::haptics::reset();
    engine::services::setNetworkProbe(nullptr);
    engine::services::setDataFolder(dataDir);
    capture = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>(engine::WorldConfig{dataDir + "/assets", 7});
    input = &engine::registerInput(*world);
    engine::registerRender(*world, true);
    engine::registerUiToolkit(*world);
    registerFramework(*world, FrameworkOptions{dataDir, developerRun()});
    registerUi(*world);
    SA::Settings = std::make_shared<SettingsData>();
    SA::SaveData = std::make_shared<SaveData>();
    setScreen({720, 1280});
  }
  // Overridden by fixtures that need the developer panel.
  virtual bool developerRun() const { return false; }
  void TearDown() override {
    world.reset();
    capture.reset();
    SA::Hide::ClearHubs();
    AnimationPopupList::breakPoints.clear();
    engine::services::setNetworkProbe(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  void setScreen(Vec2 size) {
    input->setScreenSize(size);
    engine::RenderSystem::of(*world)->setScreenSize(size);
  }
  void frame(float dt = 1.f / 60) { world->step(dt); }
  void frames(int n, float dt = 1.f / 60) { world->stepFrames(n, dt); }

  SceneObject& canvas() {
    SceneObject& c = world->createObject("Canvas");
    c.addComponent<engine::RectTransform>();
    c.addComponent<engine::Canvas>();
    return c;
  }
  // A rectangle under `parent`, the box (x, y, w, h) in canvas units from the lower-left corner.
  SceneObject& box(SceneObject& parent, const char* name, float x, float y, float w, float h) {
    SceneObject& o = world->createObject(name, &parent);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.anchorMin = rt.anchorMax = {0, 0};
    rt.setOffsetMin({x, y});
    rt.setOffsetMax({x + w, y + h});
    return o;
  }
  void tap(Vec2 at) { engine::PointerScript(*input).tap(at).play(*world); }

  std::string dataDir;
  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
  engine::Input* input = nullptr;
};

}  // namespace uitest
